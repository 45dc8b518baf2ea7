// A REST request read once, on the I/O thread that received it: the
// decisions that its path, verb and headers settle, carried as a value to
// whichever thread answers it (TRestDispatcher::Run). Reading looks nothing
// up but the operation table: the session is looked up when the call runs.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "http/http_message.h"
#include "services/server_methods.h"

namespace hvd {

// The protocol segment after the context: the one the REST layer serves.
inline constexpr std::string_view kRestProtocol = "rest";

struct TRestCall {
  // What the request comes to before any operation is named, in the order
  // the checks are made.
  enum class TPath { WrongContext, WrongProtocol, Rest };
  enum class TVerb { NotAToken, Patch, Unsupported, Accepted };

  TPath path = TPath::WrongContext;
  std::string rawPath;                     // as received, for the refusal texts
  std::optional<std::string> sessionName;  // the session the request names, if any
  std::string client;  // whose share a new session counts against; set by the dispatcher
  TVerb verbKind = TVerb::Accepted;
  std::string verb;         // after the override headers a POST may carry
  bool head = false;        // a HEAD request: a refusal carries no content
  std::string ifNoneMatch;  // the request's If-None-Match ("" for none)

  // With an accepted verb: the operation and its decoded argument ("" for
  // none or "null"), or the reason it cannot be called (the error envelope).
  const TServerMethods::MethodInfo* method = nullptr;
  std::string operation;  // the verb's prefix + the name in the URL
  std::string argument;
  std::string failure;

  // The call waits on the database or the RC: it runs on a worker thread.
  bool Waits() const { return path == TPath::Rest && method != nullptr && method->waits; }
  // A GET of a layer (a box operation): its answer carries an entity tag.
  bool TaggedLayer() const {
    return Waits() && method->parameterCount == 1 && verb == "GET" && !head;
  }
};

// `req` read into a call; never throws for bad input.
TRestCall ReadRestCall(const THttpRequest& req);

}  // namespace hvd
