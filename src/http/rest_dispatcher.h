// The REST layer: answers a request whose path begins "/datasnap", read
// once into a TRestCall: checks its session, calls the operation on the
// session's TServerMethods and wraps its answer in the result envelope
// {"result":["..."]} or the error envelope {"error":"..."}. Runs on an I/O or
// a worker thread; several requests may run here at once (the session table
// has its own lock).
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "http/client_address.h"
#include "http/http_message.h"
#include "http/rest_call.h"
#include "http/rest_sessions.h"

namespace hvd {

class TRestDispatcher {
 public:
  // A request from one of `trustedProxies` counts against the session share
  // of the client it forwards (see ClientOf).
  TRestDispatcher(TRestSessionTable& sessions, TTrustedProxies trustedProxies)
      : sessions_(sessions), trustedProxies_(std::move(trustedProxies)) {}
  TRestDispatcher(const TRestDispatcher&) = delete;
  TRestDispatcher& operator=(const TRestDispatcher&) = delete;

  // `req`, which came from `peer`, read into the call that Run answers.
  TRestCall Read(const THttpRequest& req, const TPeerAddress& peer) const;

  // About how large the answer to `call` will be: its operation's last
  // answer; 0 before the first, or for an operation that keeps no such figure.
  std::size_t ExpectedAnswerBytes(const TRestCall& call) const {
    return call.method ? sessions_.Host().AnswerSizes().Expected(call.method->name) : 0;
  }

  // The complete answer to `call`. A failure of the call or of the path is
  // answered with the error envelope; nothing is thrown for bad input.
  THttpResponse Run(const TRestCall& call);

 private:
  // The result envelope of calling `call.method`; throws std::exception with
  // the error envelope's message when the operation fails.
  std::string Call(const TRestCall& call, TServerMethods& methods);

  TRestSessionTable& sessions_;
  const TTrustedProxies trustedProxies_;
};

}  // namespace hvd
