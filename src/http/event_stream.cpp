#include "http/event_stream.h"

#include <utility>

#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>

#include "support/log.h"

namespace hvd {

namespace {

namespace net = boost::asio;
using boost::system::error_code;

constexpr std::string_view kChunkEnd = "\r\n";

// The heartbeat: a comment line, which a client ignores.
const TEventFramePtr& HeartbeatFrame() {
  static const TEventFramePtr frame = [] {
    auto made = std::make_shared<TEventFrame>();
    made->text = ":\n\n";
    made->chunkHead = "3\r\n";
    return made;
  }();
  return frame;
}

}  // namespace

TEventStream::TEventStream(TStreamHandOver handOver, const TEventStreamLimits& limits,
                           std::function<void(TEventStream*)> ended)
    : socket_(handOver.socket),
      connection_(std::move(handOver.connection)),
      chunked_(handOver.chunked),
      limits_(limits),
      ended_(std::move(ended)),
      heartbeat_(socket_.get_executor()) {}

void TEventStream::Start(const std::vector<TEventFramePtr>& greeting, std::uint64_t covered) {
  started_ = true;
  covered_ = covered;
  for (const auto& frame : greeting) {
    queuedBytes_ += frame->text.size();
    queue_.push_back(frame);
  }
  WriteQueued();
  WatchForClose();
  Beat();
}

void TEventStream::Send(const TEventFramePtr& frame) {
  net::post(socket_.get_executor(), [self = shared_from_this(), frame] {
    if (frame->number != 0 && frame->number <= self->covered_) return;  // in the greeting already
    self->Queue(frame);
  });
}

void TEventStream::Close() {
  net::post(socket_.get_executor(), [self = shared_from_this()] { self->End(); });
}

void TEventStream::Queue(const TEventFramePtr& frame) {
  if (over_) return;
  queuedBytes_ += frame->text.size();
  if (!queue_.empty() && queuedBytes_ > limits_.maxQueuedBytes) {
    Log().Folded(TLogLevel::Info, "an event stream fell behind by more than ",
                 limits_.maxQueuedBytes, " bytes and was closed");
    return End();
  }
  queue_.push_back(frame);
  WriteQueued();
}

void TEventStream::WriteQueued() {
  if (over_ || writing_ > 0 || queue_.empty()) return;
  // Everything queued goes out in one write: a client that fell a little
  // behind catches up at the cost of one system call.
  std::vector<net::const_buffer> buffers;
  buffers.reserve(queue_.size() * (chunked_ ? 3 : 1));
  for (const auto& frame : queue_) {
    if (chunked_) buffers.push_back(net::buffer(frame->chunkHead));
    buffers.push_back(net::buffer(frame->text));
    if (chunked_) buffers.push_back(net::buffer(kChunkEnd.data(), kChunkEnd.size()));
  }
  writing_ = queue_.size();
  writeStarted_ = std::chrono::steady_clock::now();
  net::async_write(socket_, buffers,
                   [self = shared_from_this()](const error_code& ec, std::size_t) {
                     if (self->over_) return;
                     if (ec) return self->End();
                     for (; self->writing_ > 0; --self->writing_) {
                       self->queuedBytes_ -= self->queue_.front()->text.size();
                       self->queue_.pop_front();
                     }
                     self->WriteQueued();
                   });
}

void TEventStream::WatchForClose() {
  // A stream's request is its connection's last: nothing the client sends
  // after it is read. The read ends as the client closes, or as it sends a
  // byte, and either ends the stream.
  socket_.async_read_some(
      net::buffer(&received_, 1), [self = shared_from_this()](const error_code& ec, std::size_t n) {
        if (self->over_) return;
        if (!ec && n > 0)
          Log().Folded(TLogLevel::Info,
                       "an event stream's client sent bytes after its request: closed");
        self->End();
      });
}

void TEventStream::Beat() {
  heartbeat_.expires_after(limits_.heartbeat);
  heartbeat_.async_wait([self = shared_from_this()](const error_code& ec) {
    if (ec || self->over_) return;
    if (self->writing_ > 0 &&
        std::chrono::steady_clock::now() - self->writeStarted_ > self->limits_.writeTimeout)
      return self->End();  // nothing has moved for the whole time-out
    self->Queue(HeartbeatFrame());
    self->Beat();
  });
}

void TEventStream::End() {
  if (over_) return;
  over_ = true;
  heartbeat_.cancel();
  error_code ignored;
  socket_.shutdown(net::ip::tcp::socket::shutdown_both, ignored);
  socket_.close(ignored);
  queue_.clear();
  queuedBytes_ = 0;
  if (ended_) ended_(this);
  // The connection (its socket, its place in the listener's table) goes with
  // the stream itself, once the handlers still pending on the socket have
  // run: a write that had moved bytes just before the close goes on to the
  // socket once more.
}

}  // namespace hvd
