// TEventStream: one client's Server-Sent Events stream, on the socket its
// connection handed over after the answer's header. Frames are queued and
// written in order; a client that does not read them is closed once its queue
// passes a bound, so it never holds memory nor slows anybody else. A comment
// line goes out every heartbeat period; the client's closing ends the stream.
//
// Threads: Send and Close from any thread (they post onto the socket's
// thread); everything else runs on that thread.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <boost/asio/steady_timer.hpp>

#include "http/stream_body.h"

namespace hvd {

// One event, framed once for every stream.
struct TEventFrame {
  std::uint64_t number = 0;  // the event's number; 0 for frames outside the numbering
  std::string text;          // "id: ...\nevent: ...\ndata: ...\n\n" (or a comment line)
  std::string chunkHead;     // its chunk size line, for streams sent chunked
};
using TEventFramePtr = std::shared_ptr<const TEventFrame>;

struct TEventStreamLimits {
  // Frames waiting for a slow client; beyond: closed (one frame always fits).
  // Frames are shared by all streams, so stuck clients hold the same bytes.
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

  // On the socket's thread: writes `greeting`, then the frames sent later
  // whose number is above `covered` (those up to it the greeting holds).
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
  std::shared_ptr<void> connection_;  // let go at the end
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
  std::array<char, 256> discard_{};  // what the client sends is read and dropped
};

}  // namespace hvd
