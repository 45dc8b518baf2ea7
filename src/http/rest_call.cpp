#include "http/rest_call.h"

#include <algorithm>
#include <initializer_list>
#include <stdexcept>
#include <string_view>
#include <vector>

#include <boost/beast/http/field.hpp>

#include "http/rest_path.h"
#include "support/template_text.h"
#include "support/text_helpers.h"

namespace hvd {

namespace {

namespace http = boost::beast::http;

constexpr std::string_view kContext = "datasnap";
constexpr std::string_view kNullArgument = "null";
constexpr std::string_view kSessionPragmaKey = "dssession";

constexpr std::string_view kInvalidFormat =
    "Invalid request format. /className/methodName and eventual parameters expected.";
constexpr std::string_view kTooManyArguments =
    "Server method %0:s consumed only %1:d input parameters out of %2:d. Either call with more "
    "parameters or "
    "change method definition.";
constexpr std::string_view kClassNotFound = "Server class %s not found.";
constexpr std::string_view kMethodNotFound = "Server method %s not found.";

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
std::optional<std::string> NamedSession(const THttpRequest& req) {
  const auto named = FindQueryItem(QueryOf(req), [](const TQueryItem& item) {
    return item.value && !item.value->empty() &&
           (EqualsIgnoringCase(item.key, "SESSIONID") || EqualsIgnoringCase(item.key, "SID"));
  });
  if (named) return std::string(*named->value);
  for (auto [pragma, end] = req.equal_range(http::field::pragma); pragma != end; ++pragma) {
    std::string_view items = ToStd(pragma->value());
    while (!items.empty()) {
      std::string_view item = items.substr(0, items.find(','));
      items.remove_prefix(std::min(items.size(), item.size() + 1));
      while (item.starts_with(' ')) item.remove_prefix(1);
      while (item.ends_with(' ')) item.remove_suffix(1);
      const std::size_t eq = item.find('=');
      if (eq != std::string_view::npos &&
          EqualsIgnoringCase(item.substr(0, eq), kSessionPragmaKey) && eq + 1 < item.size())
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

// Names the operation that `rest` (the path after "/rest") and `prefix` call
// and decodes its argument; throws std::invalid_argument with the error
// envelope's message when there is none to call.
void ReadOperation(std::string_view rest, std::string_view prefix, TRestCall& call) {
  const std::vector<std::string> segments = CutRestSegments(rest);
  if (segments.size() < 2 || segments[0].empty() || segments[1].empty())
    throw std::invalid_argument(std::string(kInvalidFormat));
  if (segments[0] != TServerMethods::kClassName)
    throw std::invalid_argument(FillTemplate(kClassNotFound, {segments[0]}));
  call.operation = std::string(prefix) + segments[1];
  const std::string qualified = segments[0] + "." + call.operation;
  const TServerMethods::MethodInfo* method = TServerMethods::FindMethod(call.operation);
  if (!method) throw std::invalid_argument(FillTemplate(kMethodNotFound, {qualified}));

  const std::size_t argumentCount = segments.size() - 2;
  if (argumentCount > static_cast<std::size_t>(method->parameterCount))
    throw std::invalid_argument(FillTemplate(
        kTooManyArguments,
        {qualified, std::to_string(method->parameterCount), std::to_string(argumentCount)}));
  // A missing argument and the literal "null" both pass no value: the empty text.
  if (argumentCount == 1 && segments[2] != kNullArgument) call.argument = segments[2];
  call.method = method;
}

}  // namespace

TRestCall ReadRestCall(const THttpRequest& req) {
  TRestCall call;
  const std::string_view path = PathOf(req);
  call.rawPath = path;

  // Context segments, from the raw path: "/datasnap/rest" + rest.
  const auto [context, protocol, rest] = CutContext(path);
  if (!EqualsIgnoringCase(context, kContext)) return call;
  // Tunnel and cache services are not offered: they get the same answer as an unknown protocol.
  call.path = TRestCall::TPath::WrongProtocol;
  if (!EqualsIgnoringCase(protocol, kRestProtocol)) return call;
  call.path = TRestCall::TPath::Rest;

  call.sessionName = NamedSession(req);
  call.verb = EffectiveVerb(req);
  call.head = req.method() == http::verb::head;
  if (const auto tags = req.find(http::field::if_none_match); tags != req.end())
    call.ifNoneMatch = ToStd(tags->value());
  const auto prefix = VerbPrefix(call.verb);
  if (!IsHttpToken(call.verb)) {
    call.verbKind = TRestCall::TVerb::NotAToken;
  } else if (call.verb == "PATCH") {
    call.verbKind = TRestCall::TVerb::Patch;
  } else if (!prefix) {
    call.verbKind = TRestCall::TVerb::Unsupported;
  } else {
    try {
      ReadOperation(rest, *prefix, call);
    } catch (const std::exception& e) {
      call.method = nullptr;
      call.failure = e.what();
    }
  }
  return call;
}

}  // namespace hvd
