// THttpConnection: one client connection, served asynchronously: wait for a
// request, read it, have it dispatched, write the answer, and again while the
// client keeps the connection alive. Everything it does runs on the one I/O
// thread of its socket, so it needs no lock; Close may be called from any
// thread. It lives as long as an operation of its own is pending. No failure
// leaves its handlers: one that escapes is logged and closes the connection
// alone.
#pragma once

#include <chrono>
#include <memory>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>

#include "http/connection_table.h"
#include "http/http_limits.h"
#include "http/http_message.h"
#include "http/http_request_reader.h"
#include "http/request_dispatch.h"

namespace hvd {

class THttpConnection : public std::enable_shared_from_this<THttpConnection> {
 public:
  // `socket` must belong to a context that one thread runs. The table, dispatch and limits
  // must outlive the connection.
  THttpConnection(boost::asio::ip::tcp::socket socket, TConnectionTable& table,
                  TRequestDispatch& dispatch, const THttpServerLimits& limits);
  // Removes itself from the table.
  ~THttpConnection();
  THttpConnection(const THttpConnection&) = delete;
  THttpConnection& operator=(const THttpConnection&) = delete;

  // Starts serving.
  void Start();

  // Any thread: closes the socket; pending operations end and so does the
  // connection. A request in dispatch finishes first, unanswered.
  void Close();

 private:
  // A completion handler that keeps the connection alive while pending and
  // runs `step` so that no failure leaves it: one that escapes is logged and
  // closes the connection; the I/O thread and the other connections go on.
  template <class TStep>
  auto Guarded(TStep step);
  void Fail(const char* what) noexcept;

  void WaitForRequest();
  // The connection waits idle for a request: the table hears of it and the
  // idle time-out runs from now.
  void GoIdle();
  void ArmIdleTimer();
  void OnIdleTimer();
  // The wait for a request ended with `ec`: false when the connection ends.
  bool EndIdle(const boost::beast::error_code& ec);
  void ReadRequest();
  // Reads on until reader_ has a request or a refusal; first sends
  // "100 Continue" when `sendContinue`.
  void ReadMore(bool sendContinue);
  void OnProgress(THttpRequestReader::TProgress progress);
  // The request ended without one: closed, cut, or too slow (408).
  void OnReadFailed();
  void OnRequest(THttpRequestReader::TProgress progress);
  void Answer(THttpAnswer answer, bool headOnly);
  // Writes what `serializer` holds: only the header when `headOnly`.
  template <class Serializer>
  void WriteSome(std::shared_ptr<Serializer> serializer, bool headOnly, bool keepAlive);
  // Writes on asynchronously until that is done, then sends a file answer's
  // content or ends the answer.
  template <class Serializer>
  void WriteRest(std::shared_ptr<Serializer> serializer, bool headOnly, bool keepAlive);
  // The content of a file answer, from the file straight to the socket.
  void SendFile(std::uint64_t offset, std::uint64_t left, bool keepAlive);
  // After a stream answer's header: the socket goes to the stream.
  void HandOver(TStreamResponse& res);
  void AfterAnswer(bool keepAlive);
  void Shutdown();
  void CountTimeout(THttpMetrics::TTimeout kind);

  TConnectionTable& table_;
  TRequestDispatch& dispatch_;
  const THttpServerLimits& limits_;

  boost::beast::tcp_stream stream_;
  TPeerAddress peer_;  // set as serving starts
  // Bytes read and not yet parsed (a pipelined request among them).
  boost::beast::flat_buffer buffer_;
  // The request being read, then answered.
  THttpRequestReader reader_;
  // The deadline of the request being read, or of a file answer's next byte.
  boost::asio::steady_timer deadline_;
  // The idle time-out. Armed as a connection first goes idle and left running
  // while it serves; when it fires, it closes the connection if it has idled
  // past idleDeadline_, else waits on until then. Starting and cancelling a
  // timer for every request cost more than reading the request.
  boost::asio::steady_timer idleTimer_;
  std::chrono::steady_clock::time_point idleDeadline_;
  bool idle_ = false;            // waiting for a request
  bool idleTimerArmed_ = false;  // idleTimer_ has a wait pending
  bool idleTimedOut_ = false;    // the idle time-out ended the wait
  bool reading_ = false;         // a request is being read (the deadline may still cut it)
  bool waitingToSend_ = false;   // a file answer waits for room (the deadline may still cut it)
  bool requestTimedOut_ = false;
  THttpAnswer answer_;        // the answer being written
  bool headRequest_ = false;  // answer_ answers HEAD: its header alone goes out
};

}  // namespace hvd
