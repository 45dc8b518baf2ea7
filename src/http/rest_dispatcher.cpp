#include "http/rest_dispatcher.h"

#include <chrono>
#include <initializer_list>
#include <optional>
#include <stdexcept>

#include <boost/beast/http/field.hpp>

#include "http/entity_tag.h"
#include "http/error_envelope.h"
#include "support/json_writer.h"
#include "support/log.h"
#include "support/template_text.h"

namespace hvd {

namespace {

namespace http = boost::beast::http;

constexpr std::string_view kExpectedContext = "Expected datasnap context in request %s";
constexpr std::string_view kUnsupportedProtocol =
    "Specified protocol in request %s is not supported. Current supported protocols are: %s, json, "
    "tunnel";
constexpr std::string_view kUnsupportedCommand =
    "Command %s in request is not supported. Accepted commands are: GET, POST, PUT and DELETE";

constexpr std::string_view kSessionExpiredReason = "Session has expired";
constexpr std::string_view kSessionExpiredContent =
    "{\"SessionExpired\":\"The specified session has expired due to inactivity or was an invalid "
    "Session ID\"}";
constexpr std::string_view kSessionPragmaFormat = "dssession=%s,dssessionexpires=%d";

}  // namespace

TRestCall TRestDispatcher::Read(const THttpRequest& req, const TPeerAddress& peer) const {
  TRestCall call = ReadRestCall(req);
  // Only a REST call without a session name gets an address: a session created for it in Run is
  // charged against that client's share.
  if (call.path == TRestCall::TPath::Rest && !call.sessionName)
    call.client = ClientOf(req, peer, trustedProxies_);
  return call;
}

// Both path errors return before any session lookup, so a malformed path neither renews nor
// creates a session.
THttpResponse TRestDispatcher::Run(const TRestCall& call) {
  // These pages are text/html: what they echo of the request is escaped.
  if (call.path == TRestCall::TPath::WrongContext)
    return MakeResponse(THttpStatus::not_found,
                        FillTemplate(kExpectedContext, {HtmlEscaped(call.rawPath)}));
  if (call.path == TRestCall::TPath::WrongProtocol)
    return MakeResponse(
        THttpStatus::not_implemented,
        FillTemplate(kUnsupportedProtocol, {HtmlEscaped(call.rawPath), kRestProtocol}));

  std::optional<TRestSessionTable::TSession> session;
  if (call.sessionName) {
    session = sessions_.Touch(*call.sessionName);
    if (!session) {
      THttpResponse res = MakeResponse(THttpStatus::forbidden, std::string(kSessionExpiredContent));
      res.reason(ToBeast(kSessionExpiredReason));
      return res;
    }
  } else if (!call.head) {
    // HEAD is not a verb of the interface (501 below): a session for it
    // would only fill the table.
    session = sessions_.Create(call.client);
  }

  THttpResponse res;
  // NotAToken gives 400, Patch 500, and Unsupported 501. For HEAD the 501 has an empty body.
  switch (call.verbKind) {
    case TRestCall::TVerb::NotAToken:
      res = StandardErrorPage(THttpStatus::bad_request);
      break;
    case TRestCall::TVerb::Patch:
      res = StandardErrorPage(THttpStatus::internal_server_error);
      break;
    case TRestCall::TVerb::Unsupported:
      res = MakeResponse(
          THttpStatus::not_implemented,
          call.head ? "" : FillTemplate(kUnsupportedCommand, {HtmlEscaped(call.verb)}));
      break;
    case TRestCall::TVerb::Accepted:
      try {
        // A missing method or session becomes a 500 carrying call.failure: the throw lands in the
        // catch below like any failure of the operation.
        if (!call.method || !session) throw std::invalid_argument(call.failure);
        std::string answer = Call(call, *session->methods);
        // Untagged layers get no validators: PUT answers 201, every other verb 200.
        if (!call.TaggedLayer()) {
          res = MakeResponse(call.verb == "PUT" ? THttpStatus::created : THttpStatus::ok,
                             std::move(answer));
          break;
        }
        // The tag is computed from the answer's bytes, so the operation runs even when the answer
        // is 304. The 304 still carries the ETag.
        std::string tag = EntityTagOf(answer);
        // The same bytes as the client holds: the answer need not travel again.
        res = NoneMatchNames(call.ifNoneMatch, tag)
                  ? MakeResponse(THttpStatus::not_modified, {})
                  : MakeResponse(THttpStatus::ok, std::move(answer));
        res.set(http::field::etag, std::move(tag));
      } catch (const std::exception& e) {
        // Any std::exception, including one thrown by the operation inside Call, becomes a 500
        // whose body is the error envelope of its message.
        res = MakeResponse(THttpStatus::internal_server_error, ErrorEnvelope(e.what()));
      }
      break;
  }
  // This covers every verb-kind branch, errors included. With the default time-out, a session
  // named 12.345.678 gives "dssession=12.345.678,dssessionexpires=1200000".
  if (session)
    res.set(http::field::pragma,
            FillTemplate(kSessionPragmaFormat,
                         {session->name, std::to_string(session->expiresIn.count())}));
  return res;
}

std::string TRestDispatcher::Call(const TRestCall& call, TServerMethods& methods) {
  // Timing happens only for the debug line. If invoke throws, the exception passes on to Run
  // before anything is logged.
  const auto started = std::chrono::steady_clock::now();
  std::string answer = call.method->invoke(methods, call.argument, TJsonForm::InResultEnvelope);
  Log().Debug("REST ", call.operation, "(", call.argument, "): ", answer.size(), " bytes in ",
              std::chrono::duration_cast<std::chrono::milliseconds>(
                  std::chrono::steady_clock::now() - started)
                  .count(),
              " ms");
  return answer;
}

}  // namespace hvd
