#include "http/http_connection.h"

#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/sendfile.h>

#include <algorithm>
#include <cerrno>
#include <type_traits>
#include <utility>

#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/read_size.hpp>
#include <boost/beast/http/serializer.hpp>
#include <boost/beast/http/write.hpp>

#include "support/log.h"

namespace hvd {

namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = boost::beast::http;

// Room for the first bytes of a request; the parser asks for more as needed.
constexpr std::size_t kFirstRead = 1024;
// The most one read of the rest of a request takes.
constexpr std::size_t kMaxRead = 64 * 1024;
// A buffer grown beyond this by a large request is given back once it is empty.
constexpr std::size_t kKeptBufferBytes = 16 * 1024;

constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";

// How often an answer that waits on its socket is looked at.
constexpr std::chrono::seconds kPacePeriod{1};

}  // namespace

THttpConnection::THttpConnection(net::ip::tcp::socket socket, const TPeerAddress& peer,
                                 std::optional<std::string> client, TConnectionTable& table,
                                 TAnswerBudget& budget, TRequestDispatch& dispatch,
                                 const THttpServerLimits& limits)
    : table_(table),
      budget_(budget),
      dispatch_(dispatch),
      limits_(limits),
      stream_(std::move(socket)),
      peer_(peer),
      client_(client.value_or(std::string())),
      proxied_(!client),
      reader_(limits),
      deadline_(stream_.get_executor()),
      idleTimer_(stream_.get_executor()),
      paceTimer_(stream_.get_executor()) {}

THttpConnection::~THttpConnection() {
  if (waiting_) budget_.Release(this);
  table_.Remove(this);
}

template <class TStep>
auto THttpConnection::Guarded(TStep step) {
  return [self = shared_from_this(), step = std::move(step)](auto&&... args) mutable {
    try {
      step(std::forward<decltype(args)>(args)...);
    } catch (const std::exception& e) {
      self->Fail(e.what());
    } catch (...) {
      self->Fail("unknown failure");
    }
  };
}

void THttpConnection::Fail(const char* what) noexcept {
  Log().Folded(TLogLevel::Error, "HTTP connection closed after a failure: ", what);
  try {
    deadline_.cancel();
  } catch (...) {
  }
  beast::error_code ignored;
  stream_.socket().shutdown(net::ip::tcp::socket::shutdown_both, ignored);
  stream_.socket().close(ignored);
}

void THttpConnection::Start(bool reserved) {
  reserved_ = reserved;
  net::dispatch(stream_.get_executor(), Guarded([this] {
                  beast::error_code ignored;
                  // Neither sendfile nor the first write of an answer may block the I/O thread.
                  stream_.socket().non_blocking(true, ignored);
                  // A file's header and content go out in separate writes: the content must
                  // not wait for the client's acknowledgement of the header.
                  stream_.socket().set_option(net::ip::tcp::no_delay(true), ignored);
                  WaitForRequest();
                }));
}

void THttpConnection::Close() {
  net::post(stream_.get_executor(), Guarded([this] {
              beast::error_code ignored;
              deadline_.cancel();
              stream_.socket().shutdown(net::ip::tcp::socket::shutdown_both, ignored);
              stream_.close();
            }));
}

void THttpConnection::WaitForRequest() {
  if (buffer_.size() > 0) {
    // A pipelined request is here already. Posted, not called: requests
    // answered without waiting would otherwise nest one call per request.
    return net::post(stream_.get_executor(), Guarded([this] { ReadRequest(); }));
  }
  if (buffer_.capacity() > kKeptBufferBytes) buffer_.shrink_to_fit();
  GoIdle();
  stream_.socket().async_read_some(buffer_.prepare(kFirstRead),
                                   Guarded([this](beast::error_code ec, std::size_t n) {
                                     if (!EndIdle(ec)) return;
                                     buffer_.commit(n);
                                     ReadRequest();
                                   }));
}

void THttpConnection::GoIdle() {
  idle_ = true;
  table_.MarkIdle(this);
  // A reserved place is held only for the moment a probe takes to ask.
  idleDeadline_ = std::chrono::steady_clock::now() +
                  (reserved_ ? limits_.reservedPlaceTimeout : limits_.idleTimeout);
  if (!idleTimerArmed_) ArmIdleTimer();
}

void THttpConnection::ArmIdleTimer() {
  idleTimerArmed_ = true;
  idleTimer_.expires_at(idleDeadline_);
  // Holds the connection weakly: the timer stays armed after the connection
  // is done with, and the connection's end cancels it.
  idleTimer_.async_wait([weak = weak_from_this()](beast::error_code ec) {
    const auto self = weak.lock();
    if (!self) return;
    self->idleTimerArmed_ = false;
    if (ec) return;
    try {
      self->OnIdleTimer();
    } catch (const std::exception& e) {
      self->Fail(e.what());
    } catch (...) {
      self->Fail("unknown failure");
    }
  });
}

void THttpConnection::OnIdleTimer() {
  if (!idle_) return;  // serving: armed again as it next goes idle
  if (std::chrono::steady_clock::now() < idleDeadline_) return ArmIdleTimer();
  idleTimedOut_ = true;
  beast::error_code ignored;
  stream_.socket().cancel(ignored);  // the wait ends, and so does the connection
}

bool THttpConnection::EndIdle(const beast::error_code& ec) {
  idle_ = false;
  table_.MarkBusy(this);
  if (idleTimedOut_) CountTimeout(THttpMetrics::TTimeout::Idle);
  if (idleTimedOut_ || ec) {
    Shutdown();
    return false;
  }
  return true;
}

void THttpConnection::ReadRequest() {
  reader_.Start();
  requestTimedOut_ = false;
  const auto progress = reader_.Parse(buffer_);
  // A request that has arrived whole (nearly every one) needs no deadline.
  if (progress == THttpRequestReader::TProgress::Request ||
      progress == THttpRequestReader::TProgress::Refused)
    return OnRequest(progress);
  // The request's own deadline answers 408; the stream's is only the backstop.
  stream_.expires_never();
  reading_ = true;
  deadline_.expires_after(reserved_ ? std::min(limits_.requestTimeout, limits_.reservedPlaceTimeout)
                                    : limits_.requestTimeout);
  deadline_.async_wait(Guarded([this](beast::error_code ec) {
    // Cancelled, or expired just as the request arrived: it came in time.
    if (ec || !reading_) return;
    requestTimedOut_ = true;
    beast::error_code ignored;
    stream_.socket().cancel(ignored);
  }));
  OnProgress(progress);
}

void THttpConnection::ReadMore(bool sendContinue) {
  if (sendContinue) {
    net::async_write(stream_, net::buffer(kContinue.data(), kContinue.size()),
                     Guarded([this](beast::error_code ec, std::size_t) {
                       if (ec) return OnReadFailed();
                       ReadMore(false);
                     }));
    return;
  }
  stream_.async_read_some(buffer_.prepare(beast::read_size(buffer_, kMaxRead)),
                          Guarded([this](beast::error_code ec, std::size_t n) {
                            if (ec) return OnReadFailed();
                            buffer_.commit(n);
                            OnProgress(reader_.Parse(buffer_));
                          }));
}

void THttpConnection::OnProgress(THttpRequestReader::TProgress progress) {
  using TProgress = THttpRequestReader::TProgress;
  if (progress == TProgress::More || progress == TProgress::Continue)
    return ReadMore(progress == TProgress::Continue);
  OnRequest(progress);
}

void THttpConnection::OnReadFailed() {
  reading_ = false;
  deadline_.cancel();
  if (requestTimedOut_) return Answer(dispatch_.Refusal(THttpStatus::request_timeout), false);
  Shutdown();
}

void THttpConnection::OnRequest(THttpRequestReader::TProgress progress) {
  reading_ = false;
  deadline_.cancel();
  if (requestTimedOut_) return Answer(dispatch_.Refusal(THttpStatus::request_timeout), false);
  // The rest of a refused request cannot be told from the next one: close after answering.
  if (progress == THttpRequestReader::TProgress::Refused)
    return Answer(dispatch_.Refusal(reader_.Refusal()), false);
  const THttpRequest& req = reader_.Request();
  const bool headOnly = req.method() == http::verb::head;
  // A trusted proxy's connection counts against the client its request forwards.
  if (proxied_ && !reserved_ && !CountAgainst(ClientOf(req, peer_, limits_.trustedProxies)))
    return Answer(dispatch_.NoRoom(), false);
  TRequestPlace place{.reserved = reserved_,
                      // Called within Start, on this thread.
                      .takeStream = [this] { return TakeStreamPlace(); }};
  dispatch_.Start(
      req, peer_,
      [self = shared_from_this(), headOnly](THttpAnswer answer) {
        // From a worker thread, or at once on this connection's thread.
        net::dispatch(self->stream_.get_executor(),
                      self->Guarded([self, headOnly, answer = std::move(answer)]() mutable {
                        self->Answer(std::move(answer), headOnly);
                      }));
      },
      place);
}

bool THttpConnection::CountAgainst(std::string client) {
  if (client == client_) return true;
  if (table_.Recount(this, client)) {
    client_ = std::move(client);
    return true;
  }
  if (THttpMetrics* metrics = dispatch_.Metrics())
    metrics->CountPlaceRefused(THttpMetrics::TPlaceRefusal::ClientShare);
  Log().Folded(TLogLevel::Warning, "HTTP: client ", client,
               " (through a trusted proxy) holds its share of ", table_.Shares().connections,
               " connections, none idle: a request refused (503)");
  return false;
}

bool THttpConnection::TakeStreamPlace() {
  if (table_.TakeStream(this)) return true;
  if (THttpMetrics* metrics = dispatch_.Metrics())
    metrics->CountPlaceRefused(THttpMetrics::TPlaceRefusal::StreamShare);
  Log().Folded(TLogLevel::Warning, "HTTP: client ", client_, " holds its share of ",
               table_.Shares().streams, " event streams: one more refused (503)");
  return false;
}

void THttpConnection::Answer(THttpAnswer answer, bool headOnly) {
  answer_ = std::move(answer);
  headRequest_ = headOnly;
  answerStarted_ = std::chrono::steady_clock::now();
  answerWritten_ = 0;
  std::visit(
      [&](auto& res) {
        using TBody = typename std::decay_t<decltype(res)>::body_type;
        if (reserved_) res.keep_alive(false);  // a reserved place serves one request
        const bool keepAlive = res.keep_alive();
        // A HEAD answer announces its content's length but carries no content;
        // a file's content follows its header by SendFile.
        const bool header =
            headOnly || std::is_same_v<TBody, TFileRangeBody> || std::is_same_v<TBody, TStreamBody>;
        auto serializer = std::make_shared<http::response_serializer<TBody>>(res);
        serializer->split(header);
        WriteSome(std::move(serializer), header, keepAlive);
      },
      answer_);
}

template <class Serializer>
void THttpConnection::WriteSome(std::shared_ptr<Serializer> serializer, bool headOnly,
                                bool keepAlive) {
  // The first write goes at once (the socket does not block): most answers
  // fit the socket's buffer whole and need neither a timer nor a completion.
  beast::error_code ec;
  answerWritten_ += http::write_some(stream_.socket(), *serializer, ec);
  if (ec && ec != net::error::would_block && ec != net::error::try_again) return Shutdown();
  WriteRest(std::move(serializer), headOnly, keepAlive);
}

template <class Serializer>
void THttpConnection::WriteRest(std::shared_ptr<Serializer> serializer, bool headOnly,
                                bool keepAlive) {
  if (headOnly ? serializer->is_header_done() : serializer->is_done()) {
    StopWaiting();
    serializer.reset();  // it refers to the answer, which goes next
    auto* file = std::get_if<TFileResponse>(&answer_);
    if (file && !headRequest_)
      return SendFile(file->body().offset(), file->body().size(), keepAlive);
    auto* stream = std::get_if<TStreamResponse>(&answer_);
    if (stream && !headRequest_) return HandOver(*stream);
    return AfterAnswer(keepAlive);
  }
  const auto* text = std::get_if<THttpResponse>(&answer_);
  StartWaiting(text && !headRequest_ ? text->body().size() : 0);
  // Renewed before every write: a large answer to a slow reader is cut off
  // when nothing has moved for the whole time-out (and, moving, when it
  // falls below the minimum send rate: OnPaceTimer).
  stream_.expires_after(limits_.writeTimeout);
  http::async_write_some(stream_, *serializer,
                         Guarded([this, serializer, headOnly, keepAlive](
                                     beast::error_code ec, std::size_t written) mutable {
                           answerWritten_ += written;
                           if (waiting_) CountCuts(budget_.Report(this, Taken()));
                           if (ec == beast::error::timeout)
                             CountTimeout(THttpMetrics::TTimeout::Write);
                           if (ec) return Shutdown();
                           WriteRest(std::move(serializer), headOnly, keepAlive);
                         }));
}

void THttpConnection::SendFile(std::uint64_t offset, std::uint64_t left, bool keepAlive) {
  const int in = std::get<TFileResponse>(answer_).body().file().native_handle();
  const int out = stream_.socket().native_handle();
  // One turn sends at most this much, so that a large file to a fast reader
  // does not keep the other connections of this thread waiting.
  constexpr std::uint64_t kTurnBytes = 1 << 20;
  for (std::uint64_t turn = 0; left > 0 && turn < kTurnBytes;) {
    auto at = static_cast<off_t>(offset);
    const ssize_t n =
        ::sendfile(out, in, &at, static_cast<std::size_t>(std::min(left, kTurnBytes - turn)));
    if (n > 0) {
      answerWritten_ += static_cast<std::uint64_t>(n);
      offset += static_cast<std::uint64_t>(n);
      left -= static_cast<std::uint64_t>(n);
      turn += static_cast<std::uint64_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && errno == EAGAIN) {
      // The socket is full: wait until it drains, or give up when nothing moves.
      StartWaiting(0);  // the content stays on disk
      waitingToSend_ = true;
      deadline_.expires_after(limits_.writeTimeout);
      deadline_.async_wait(Guarded([this](beast::error_code ec) {
        // Cancelled, or expired just as the socket drained: it came in time.
        if (ec || !waitingToSend_) return;
        CountTimeout(THttpMetrics::TTimeout::Write);
        beast::error_code ignored;
        stream_.socket().cancel(ignored);
      }));
      stream_.socket().async_wait(net::socket_base::wait_write,
                                  Guarded([this, offset, left, keepAlive](beast::error_code ec) {
                                    waitingToSend_ = false;
                                    deadline_.cancel();
                                    if (ec) return Shutdown();
                                    SendFile(offset, left, keepAlive);
                                  }));
      return;
    } else {
      return Shutdown();  // the file shrank meanwhile, or the client went away
    }
  }
  if (left > 0) {
    net::post(stream_.get_executor(),
              Guarded([this, offset, left, keepAlive] { SendFile(offset, left, keepAlive); }));
    return;
  }
  AfterAnswer(keepAlive);
}

void THttpConnection::HandOver(TStreamResponse& res) {
  // A stream reads nothing after its request: a request that came behind it
  // would never be answered, so the connection ends instead (the stream
  // itself ends at any byte that comes later).
  if (buffer_.size() > 0) return Shutdown();
  // The stream keeps this connection (and its place in the table) while it
  // writes; it is never idle, and it times out its writes itself.
  stream_.expires_never();
  auto start = std::move(res.body().start);
  if (start) start(TStreamHandOver{stream_.socket(), shared_from_this(), res.chunked()});
}

void THttpConnection::AfterAnswer(bool keepAlive) {
  StopWaiting();
  answer_ = THttpResponse{};  // closes a file answer's file
  reader_.Clear();
  if (!keepAlive) return Shutdown();
  WaitForRequest();
}

void THttpConnection::CountTimeout(THttpMetrics::TTimeout kind) {
  if (THttpMetrics* metrics = dispatch_.Metrics()) metrics->CountTimeout(kind);
}

void THttpConnection::StartWaiting(std::size_t held) {
  if (waiting_) return;
  waiting_ = true;
  if (!paceTimerArmed_) ArmPaceTimer();
  if (held == 0) return;  // a file's content stays on disk: paced, but nothing held
  CountCuts(budget_.Hold(shared_from_this(), held, answerStarted_, Taken()));
}

void THttpConnection::CountCuts(std::size_t cut) {
  if (cut == 0) return;
  if (THttpMetrics* metrics = dispatch_.Metrics())
    metrics->CountCut(THttpMetrics::TCut::Budget, cut);
  LogBudgetCuts(budget_.Max());
}

void THttpConnection::StopWaiting() {
  if (!waiting_) return;
  waiting_ = false;
  budget_.Release(this);
  paceTimer_.cancel();
}

void THttpConnection::ArmPaceTimer() {
  paceTimerArmed_ = true;
  paceTimer_.expires_after(kPacePeriod);
  // Holds the connection weakly, as the idle timer does.
  paceTimer_.async_wait([weak = weak_from_this()](beast::error_code ec) {
    const auto self = weak.lock();
    if (!self) return;
    self->paceTimerArmed_ = false;
    if (ec) return;
    try {
      self->OnPaceTimer();
    } catch (const std::exception& e) {
      self->Fail(e.what());
    } catch (...) {
      self->Fail("unknown failure");
    }
  });
}

void THttpConnection::OnPaceTimer() {
  if (!waiting_) return;
  const std::uint64_t taken = Taken();
  CountCuts(budget_.Report(this, taken));
  const auto elapsed = std::chrono::steady_clock::now() - answerStarted_;
  const double required =
      static_cast<double>(limits_.minSendRate) * std::chrono::duration<double>(elapsed).count();
  if (limits_.minSendRate > 0 && elapsed >= limits_.minSendRateGrace &&
      static_cast<double>(taken) < required) {
    if (THttpMetrics* metrics = dispatch_.Metrics()) metrics->CountCut(THttpMetrics::TCut::MinRate);
    Log().Folded(TLogLevel::Warning, "HTTP: an answer was cut off: its client took it slower than ",
                 limits_.minSendRate, " bytes/s");
    return CutOffHere();
  }
  ArmPaceTimer();
}

std::uint64_t THttpConnection::Taken() {
  // Written, less what the system still holds for the client: in the send
  // queue, or sent and not yet acknowledged.
  int queued = 0;
  if (::ioctl(stream_.socket().native_handle(), SIOCOUTQ, &queued) != 0 || queued < 0) queued = 0;
  return answerWritten_ -
         std::min<std::uint64_t>(answerWritten_, static_cast<std::uint64_t>(queued));
}

void THttpConnection::CutOff() {
  net::post(stream_.get_executor(), Guarded([this] { CutOffHere(); }));
}

void THttpConnection::CutOffHere() {
  StopWaiting();
  waitingToSend_ = false;
  deadline_.cancel();
  beast::error_code ignored;
  // A reset, not a close after the rest: the answer's bytes in the socket's
  // queue go at once, not when the slow reader has taken them.
  stream_.socket().set_option(net::socket_base::linger(true, 0), ignored);
  stream_.close();
}

void THttpConnection::Shutdown() {
  StopWaiting();
  beast::error_code ignored;
  stream_.socket().shutdown(net::ip::tcp::socket::shutdown_send, ignored);
  // Nothing is pending any more: the last reference goes with this handler.
}

}  // namespace hvd
