// The REST layer: takes a request whose path begins "/datasnap", checks its
// context and session, cuts the path into class, operation and arguments,
// calls the operation on the session's TServerMethods and wraps its answer
// in the result envelope {"result":["..."]} or the error envelope
// {"error":"..."}. Runs on an I/O or a worker thread; several requests may
// run here at once (the session table has its own lock).
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "http/client_address.h"
#include "http/http_message.h"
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

  // The complete answer to `req`, which came from `peer`. A failure of the
  // call or of the path is answered with the error envelope; nothing is
  // thrown for bad input.
  THttpResponse Handle(const THttpRequest& req, const TPeerAddress& peer);

  // True when `req` names an operation that waits on the database or the RC;
  // false for the quick ones and for every request that Handle refuses.
  bool WaitsOnOthers(const THttpRequest& req) const;

 private:
  // The result envelope of calling the operation that `verb` and `rest` (the
  // path after "/rest") name; throws std::exception with the error envelope's
  // message on any failure.
  std::string Call(std::string_view verb, std::string_view rest, TServerMethods& methods);

  TRestSessionTable& sessions_;
  const TTrustedProxies trustedProxies_;
};

// {"error":"M"} with `message` in the escaped JSON form.
std::string ErrorEnvelope(std::string_view message);

}  // namespace hvd
