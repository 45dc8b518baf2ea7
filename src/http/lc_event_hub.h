// TLCEventHub: the live status's event streams. Each event of the LC status
// board comes framed once (the board frames it as it makes it) and the same
// frame is queued on every open stream; a new stream starts with the board's
// greeting (the RC's state, and what a returning client missed, in frames
// shared likewise, or a reset when that would not fit the stream's bound).
//
// Threads: the board publishes from its updating thread; streams are opened
// and end on I/O threads. mutex_ is held while a frame is handed to the
// streams, so that no stream gets one after it has ended.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <unordered_map>

#include "http/event_stream.h"
#include "monitor/lc_status_board.h"
#include "support/thread_safety.h"

namespace hvd {

class TLCEventHub : public TLCStatusSink {
 public:
  // Becomes `board`'s sink until destroyed.
  TLCEventHub(TLCStatusBoard& board, TEventStreamLimits limits);
  ~TLCEventHub() override;
  TLCEventHub(const TLCEventHub&) = delete;
  TLCEventHub& operator=(const TLCEventHub&) = delete;

  // On the I/O thread of the handed-over socket: a stream for a client whose
  // last event was `lastEventId` (empty for a new client).
  void Open(TStreamHandOver handOver, const std::string& lastEventId) EXCLUDES(mutex_);

  void Publish(const TLCStatusEventPtr& event) override EXCLUDES(mutex_);

  std::size_t TEST_StreamCount() const EXCLUDES(mutex_);

 private:
  void Ended(TEventStream* stream) EXCLUDES(mutex_);

  TLCStatusBoard& board_;
  const TEventStreamLimits limits_;
  mutable Mutex mutex_;
  std::unordered_map<TEventStream*, std::shared_ptr<TEventStream>> streams_ GUARDED_BY(mutex_);
};

// The frame of `event`, as every stream writes it: the board's own, made with
// the event (framed here only for an event made without one).
TEventFramePtr FrameOf(const TLCStatusEvent& event);

}  // namespace hvd
