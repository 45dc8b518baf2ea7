// THttpConnection: one client connection, served asynchronously: wait for a
// request, read it, have it dispatched, write the answer, and again while the
// client keeps the connection alive. Everything it does runs on the one I/O
// thread of its socket, so it needs no lock; Close may be called from any
// thread. It lives as long as an operation of its own is pending. No failure
// leaves its handlers: one that escapes is logged and closes the connection
// alone.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>

#include "http/answer_budget.h"
#include "http/connection_table.h"
#include "http/http_limits.h"
#include "http/http_message.h"
#include "http/http_request_reader.h"
#include "http/request_dispatch.h"

namespace hvd {

class THttpConnection : public std::enable_shared_from_this<THttpConnection> {
 public:
  // `socket`, from `peer`, must belong to a context that one thread runs. `client` is the
  // client's key as the table counts it (ClientOfPeer); nothing for a trusted proxy, whose
  // requests each name their client. The table, budget, dispatch and limits must outlive the
  // connection.
  THttpConnection(boost::asio::ip::tcp::socket socket, const TPeerAddress& peer,
                  std::optional<std::string> client, TConnectionTable& table, TAnswerBudget& budget,
                  TRequestDispatch& dispatch, const THttpServerLimits& limits);
  // Removes itself from the table and the budget.
  ~THttpConnection();
  THttpConnection(const THttpConnection&) = delete;
  THttpConnection& operator=(const THttpConnection&) = delete;

  // Starts serving; on a reserved place (see TConnectionTable::Admit) one
  // request, which must come within reservedPlaceTimeout, and only the
  // health and readiness probes are answered.
  void Start(bool reserved = false);

  // Any thread: closes the socket; pending operations end and so does the
  // connection. A request in dispatch finishes first, unanswered.
  void Close();

  // Any thread: cuts off the answer being written (a slow reader's, to keep
  // within the answer budget): the socket is reset, dropping what the system
  // still holds for the client.
  void CutOff();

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

  // A trusted proxy's request named `client`: counted against its share from
  // now on; false (the request refused, logged) when that share is full.
  bool CountAgainst(std::string client);
  // Asked by the dispatch before this connection becomes an event stream.
  bool TakeStreamPlace();
  // The answer being written did not go out whole at once: it waits on the
  // socket, held in the budget (`held` bytes of memory) and paced.
  void StartWaiting(std::size_t held);
  // Counts and logs `cut` answers cut off by the budget.
  void CountCuts(std::size_t cut);
  void StopWaiting();
  void ArmPaceTimer();
  // Once a second while an answer waits: what the client has taken, against
  // the minimum send rate.
  void OnPaceTimer();
  // Bytes of the answer that the client has acknowledged.
  std::uint64_t Taken();
  // CutOff on this connection's thread.
  void CutOffHere();
  TConnectionTable& table_;
  TAnswerBudget& budget_;
  TRequestDispatch& dispatch_;
  const THttpServerLimits& limits_;

  boost::beast::tcp_stream stream_;
  const TPeerAddress peer_;
  // The client whose share the connection counts against, for the log; empty
  // for a trusted proxy's until its first request.
  std::string client_;
  const bool proxied_;     // the peer is a trusted proxy: each request names its client
  bool reserved_ = false;  // on a reserved place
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
  // When answer_ began to go out, and the bytes of it written to the socket.
  std::chrono::steady_clock::time_point answerStarted_;
  std::uint64_t answerWritten_ = 0;
  bool waiting_ = false;  // answer_ waits on the socket (StartWaiting)
  // Runs once a second while answer_ waits; holds the connection weakly.
  boost::asio::steady_timer paceTimer_;
  bool paceTimerArmed_ = false;
};

}  // namespace hvd
