#include "http/lc_event_hub.h"

#include <cstdio>
#include <utility>
#include <vector>

namespace hvd {

TEventFramePtr FrameOf(const TLCStatusEvent& event) {
  auto frame = std::make_shared<TEventFrame>();
  frame->number = event.number;
  std::string& text = frame->text;
  text.reserve(event.id.size() + event.type.size() + event.data.size() + 24);
  if (!event.id.empty()) text.append("id: ").append(event.id).append("\n");
  text.append("event: ").append(event.type).append("\ndata: ").append(event.data).append("\n\n");
  char head[24];
  const int length = std::snprintf(head, sizeof head, "%zx\r\n", text.size());
  frame->chunkHead.assign(head, static_cast<std::size_t>(length));
  return frame;
}

TLCEventHub::TLCEventHub(TLCStatusBoard& board, TEventStreamLimits limits)
    : board_(board), limits_(limits) {
  board_.SetSink(this);
}

TLCEventHub::~TLCEventHub() { board_.SetSink(nullptr); }

void TLCEventHub::Open(TStreamHandOver handOver, const std::string& lastEventId) {
  auto stream = std::make_shared<TEventStream>(std::move(handOver), limits_,
                                               [this](TEventStream* ended) { Ended(ended); });
  {
    MutexLock lock(mutex_);
    streams_.emplace(stream.get(), stream);
  }
  // After joining: what is published from here on reaches the stream behind
  // the greeting, which drops what the greeting already holds.
  const auto greeting = board_.Greeting(lastEventId);
  std::vector<TEventFramePtr> frames;
  frames.reserve(greeting.events.size());
  for (const auto& event : greeting.events) frames.push_back(FrameOf(*event));
  stream->Start(frames, greeting.newest);
}

void TLCEventHub::Publish(const TLCStatusEventPtr& event) {
  const TEventFramePtr frame = FrameOf(*event);
  MutexLock lock(mutex_);
  for (const auto& [raw, stream] : streams_) stream->Send(frame);
}

std::size_t TLCEventHub::TEST_StreamCount() const {
  MutexLock lock(mutex_);
  return streams_.size();
}

void TLCEventHub::Ended(TEventStream* stream) {
  std::shared_ptr<TEventStream> last;  // let go after the lock: it may be the last reference
  MutexLock lock(mutex_);
  const auto found = streams_.find(stream);
  if (found == streams_.end()) return;
  last = std::move(found->second);
  streams_.erase(found);
}

}  // namespace hvd
