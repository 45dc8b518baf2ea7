// TEventStream: one client's Server-Sent Events stream, on the socket its
// connection handed over after the answer's header. Frames are queued and
// written in order; a client that does not read them is closed once its queue
// passes a bound, so it never holds memory nor slows anybody else. A comment
// line goes out every heartbeat period. Nothing is read from the client: its
// closing, or any byte it sends after its request, ends the stream.
//
// Threads: Send and Close from any thread (they post onto the socket's
// thread); everything else runs on that thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include <boost/asio/steady_timer.hpp>

#include "http/stream_body.h"
#include "support/event_frame.h"

namespace hvd {

struct TEventStreamLimits {
  // Frames waiting for a slow client; beyond: closed (one frame always fits).
  // A returning client's replay must fit in it whole, else it gets a reset.
  // Frames are shared by all streams (the live ones and the replayed ones),
  // so stuck clients hold the same bytes.
  std::size_t maxQueuedBytes = 1024 * 1024;
  std::chrono::milliseconds heartbeat{15'000};     // a comment line this often
  std::chrono::milliseconds writeTimeout{30'000};  // a write with nothing moving this long: closed
};

class TEventStream : public std::enable_shared_from_this<TEventStream> {
 public:
  // `ended` is called once, on the socket's thread, as the stream ends.
  TEventStream(TStreamHandOver handOver, const TEventStreamLimits& limits,
               std::function<void(TEventStream*)> ended);
  TEventStream(const TEventStream&) = delete;
  TEventStream& operator=(const TEventStream&) = delete;

  // On the socket's thread: writes `greeting` (whole: its size was bounded
  // as it was made), then the frames sent later whose number is above
  // `covered` (those up to it the greeting holds).
  void Start(const std::vector<TEventFramePtr>& greeting, std::uint64_t covered);

  // Any thread: queues `frame` behind those queued.
  void Send(const TEventFramePtr& frame);

  // Any thread: ends the stream.
  void Close();

 private:
  void Queue(const TEventFramePtr& frame);
  void WriteQueued();
  void WatchForClose();
  void Beat();
  void End();

  boost::asio::ip::tcp::socket& socket_;
  std::shared_ptr<void> connection_;  // owns socket_: let go with the stream
  const bool chunked_;
  const TEventStreamLimits limits_;
  const std::function<void(TEventStream*)> ended_;

  boost::asio::steady_timer heartbeat_;
  std::deque<TEventFramePtr> queue_;  // the first `writing_` of them are being written
  std::size_t writing_ = 0;
  std::size_t queuedBytes_ = 0;
  std::uint64_t covered_ = 0;
  std::chrono::steady_clock::time_point writeStarted_{};
  bool started_ = false;
  bool over_ = false;
  char received_ = 0;  // room for the one byte that ends the stream
};

}  // namespace hvd
