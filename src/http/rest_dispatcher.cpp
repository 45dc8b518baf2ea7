#include "http/rest_dispatcher.h"

#include <algorithm>
#include <chrono>
#include <initializer_list>
#include <optional>
#include <stdexcept>

#include <boost/beast/http/field.hpp>

#include "http/rest_path.h"
#include "support/json_writer.h"
#include "support/log.h"
#include "support/template_text.h"
#include "support/text_helpers.h"

namespace hvd {

namespace {

namespace http = boost::beast::http;

constexpr std::string_view kContext = "datasnap";
constexpr std::string_view kRestContext = "rest";
constexpr std::string_view kNullArgument = "null";

constexpr std::string_view kExpectedContext = "Expected datasnap context in request %s";
constexpr std::string_view kUnsupportedProtocol =
    "Specified protocol in request %s is not supported. Current supported protocols are: %s, json, tunnel";
constexpr std::string_view kUnsupportedCommand =
    "Command %s in request is not supported. Accepted commands are: GET, POST, PUT and DELETE";
constexpr std::string_view kInvalidFormat =
    "Invalid request format. /className/methodName and eventual parameters expected.";
constexpr std::string_view kTooManyArguments =
    "Server method %0:s consumed only %1:d input parameters out of %2:d. Either call with more parameters or "
    "change method definition.";
constexpr std::string_view kClassNotFound = "Server class %s not found.";
constexpr std::string_view kMethodNotFound = "Server method %s not found.";

constexpr std::string_view kSessionExpiredReason = "Session has expired";
constexpr std::string_view kSessionExpiredContent =
    "{\"SessionExpired\":\"The specified session has expired due to inactivity or was an invalid Session ID\"}";
constexpr std::string_view kSessionPragmaKey = "dssession";
constexpr std::string_view kSessionPragmaFormat = "dssession=%s,dssessionexpires=%d";

// Verb prefixes: the operation called for a verb is prefix + the name in the URL.
std::optional<std::string_view> VerbPrefix(std::string_view verb) {
  if (verb == "GET") return "";
  if (verb == "POST") return "update";
  if (verb == "PUT") return "accept";
  if (verb == "DELETE") return "cancel";
  return std::nullopt;
}

// An HTTP method must be a token; an override header may carry anything, and
// the refusal text would echo it into a text/html answer.
bool IsHttpToken(std::string_view text) {
  constexpr std::string_view kMarks = "!#$%&'*+-.^_`|~";
  return !text.empty() && std::ranges::all_of(text, [&](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
           kMarks.find(c) != std::string_view::npos;
  });
}

// The verb after the override headers that a POST may carry.
std::string_view EffectiveVerb(const THttpRequest& req) {
  const std::string_view verb = ToStd(req.method_string());
  if (verb != "POST") return verb;
  for (const std::string_view header : {"X-HTTP-Method", "X-METHOD-OVERRIDE"}) {
    const auto found = req.find(ToBeast(header));
    if (found != req.end()) return ToStd(found->value());
  }
  return verb;
}

// The session a request names: query parameter SESSIONID or SID (any case),
// else the "dssession" item of a Pragma header. An empty name names none.
std::optional<std::string> NamedSession(const THttpRequest& req, std::string_view query) {
  while (!query.empty()) {
    const std::string_view item = query.substr(0, query.find('&'));
    query.remove_prefix(std::min(query.size(), item.size() + 1));
    const std::size_t eq = item.find('=');
    const std::string_view key = item.substr(0, eq);
    if (eq != std::string_view::npos && (EqualsIgnoringCase(key, "SESSIONID") || EqualsIgnoringCase(key, "SID")) && eq + 1 < item.size())
      return std::string(item.substr(eq + 1));
  }
  for (auto [pragma, end] = req.equal_range(http::field::pragma); pragma != end; ++pragma) {
    std::string_view items = ToStd(pragma->value());
    while (!items.empty()) {
      std::string_view item = items.substr(0, items.find(','));
      items.remove_prefix(std::min(items.size(), item.size() + 1));
      while (item.starts_with(' ')) item.remove_prefix(1);
      while (item.ends_with(' ')) item.remove_suffix(1);
      const std::size_t eq = item.find('=');
      if (eq != std::string_view::npos && EqualsIgnoringCase(item.substr(0, eq), kSessionPragmaKey) && eq + 1 < item.size())
        return std::string(item.substr(eq + 1));
    }
  }
  return std::nullopt;
}

// The parts of a REST path: "/" context "/" protocol, then the rest (from its "/").
struct TRestPath {
  std::string_view context, protocol, rest;
};
TRestPath CutContext(std::string_view path) {
  std::string_view rest = path.substr(path.starts_with('/') ? 1 : 0);
  const std::string_view context = rest.substr(0, rest.find('/'));
  rest.remove_prefix(context.size());
  if (!rest.empty()) rest.remove_prefix(1);
  const std::string_view protocol = rest.substr(0, rest.find('/'));
  rest.remove_prefix(protocol.size());
  return {context, protocol, rest};
}

}  // namespace

std::string ErrorEnvelope(std::string_view message) {
  std::string text = "{\"error\":\"";
  AppendJsonEscaped(text, message);
  text += "\"}";
  return text;
}

THttpResponse TRestDispatcher::Handle(const THttpRequest& req, const TPeerAddress& peer) {
  const std::string_view target = ToStd(req.target());
  const std::string_view path = PathOf(req);
  const std::string_view query = path.size() < target.size() ? target.substr(path.size() + 1) : "";

  // Context segments, from the raw path: "/datasnap/rest" + rest.
  const auto [context, protocol, rest] = CutContext(path);
  // These pages are text/html: what they echo of the request is escaped.
  if (!EqualsIgnoringCase(context, kContext))
    return MakeResponse(THttpStatus::not_found, FillTemplate(kExpectedContext, {HtmlEscaped(path)}));
  // Tunnel and cache services are not offered: they get the same answer as an unknown protocol.
  if (!EqualsIgnoringCase(protocol, kRestContext))
    return MakeResponse(THttpStatus::not_implemented,
                        FillTemplate(kUnsupportedProtocol, {HtmlEscaped(path), kRestContext}));

  std::optional<TRestSessionTable::TSession> session;
  if (const auto name = NamedSession(req, query)) {
    session = sessions_.Touch(*name);
    if (!session) {
      THttpResponse res = MakeResponse(THttpStatus::forbidden, std::string(kSessionExpiredContent));
      res.reason(ToBeast(kSessionExpiredReason));
      return res;
    }
  } else {
    session = sessions_.Create(ClientOf(req, peer, trustedProxies_));
  }

  const std::string_view verb = EffectiveVerb(req);
  THttpResponse res;
  if (!IsHttpToken(verb)) {
    res = StandardErrorPage(THttpStatus::bad_request);
  } else if (verb == "PATCH") {
    res = StandardErrorPage(THttpStatus::internal_server_error);
  } else if (!VerbPrefix(verb)) {
    res = MakeResponse(THttpStatus::not_implemented,
                       req.method() == http::verb::head ? "" : FillTemplate(kUnsupportedCommand, {HtmlEscaped(verb)}));
  } else {
    try {
      res = MakeResponse(verb == "PUT" ? THttpStatus::created : THttpStatus::ok, Call(verb, rest, *session->methods));
    } catch (const std::exception& e) {
      res = MakeResponse(THttpStatus::internal_server_error, ErrorEnvelope(e.what()));
    }
  }
  res.set(http::field::pragma,
          FillTemplate(kSessionPragmaFormat, {session->name, std::to_string(session->expiresIn.count())}));
  return res;
}

bool TRestDispatcher::WaitsOnOthers(const THttpRequest& req) const {
  const auto [context, protocol, rest] = CutContext(PathOf(req));
  const auto prefix = VerbPrefix(EffectiveVerb(req));
  if (!EqualsIgnoringCase(context, kContext) || !EqualsIgnoringCase(protocol, kRestContext) || !prefix) {
    return false;
  }
  try {
    const std::vector<std::string> segments = CutRestSegments(rest);
    if (segments.size() < 2) return false;
    const auto* method = TServerMethods::FindMethod(std::string(*prefix) + segments[1]);
    return method && method->waits;
  } catch (const std::invalid_argument&) {
    return false;  // an undecodable path: the error envelope, at once
  }
}

std::string TRestDispatcher::Call(std::string_view verb, std::string_view rest, TServerMethods& methods) {
  const std::vector<std::string> segments = CutRestSegments(rest);
  if (segments.size() < 2 || segments[0].empty() || segments[1].empty())
    throw std::invalid_argument(std::string(kInvalidFormat));
  if (segments[0] != TServerMethods::kClassName) throw std::invalid_argument(FillTemplate(kClassNotFound, {segments[0]}));
  const std::string operation = std::string(*VerbPrefix(verb)) + segments[1];
  const std::string qualified = segments[0] + "." + operation;
  const TServerMethods::MethodInfo* method = TServerMethods::FindMethod(operation);
  if (!method) throw std::invalid_argument(FillTemplate(kMethodNotFound, {qualified}));

  const std::size_t argumentCount = segments.size() - 2;
  if (argumentCount > static_cast<std::size_t>(method->parameterCount))
    throw std::invalid_argument(FillTemplate(
        kTooManyArguments, {qualified, std::to_string(method->parameterCount), std::to_string(argumentCount)}));
  // A missing argument and the literal "null" both pass no value: the empty text.
  const std::string value = argumentCount == 1 && segments[2] != kNullArgument ? segments[2] : std::string();
  const auto started = std::chrono::steady_clock::now();
  std::string answer = method->invoke(methods, value, TJsonForm::InResultEnvelope);
  Log().Debug("REST ", operation, "(", value, "): ", answer.size(), " bytes in ",
              std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count(),
              " ms");
  return answer;
}

}  // namespace hvd
