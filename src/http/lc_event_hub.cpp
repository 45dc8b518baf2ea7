#include "http/lc_event_hub.h"

#include <utility>
#include <vector>

namespace hvd {

TEventFramePtr FrameOf(const TLCStatusEvent& event) {
  if (event.frame) return event.frame;
  return MakeEventFrame(event.number, event.id, event.type, event.data);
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
  const auto greeting = board_.Greeting(lastEventId, limits_.maxQueuedBytes);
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
