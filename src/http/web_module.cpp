#include "http/web_module.h"

#include "support/text_helpers.h"

namespace hvd {

namespace {
constexpr std::string_view kRestMaskPrefix = "/datasnap";

THttpResponse DefaultPage() { return MakeResponse(THttpStatus::ok, std::string(kDefaultPage)); }

// True when `path`, after its leading "/", matches "datasnap*" (case ignored).
bool IsRestPath(std::string_view path) {
  return path.size() >= kRestMaskPrefix.size() &&
         EqualsIgnoringCase(path.substr(0, kRestMaskPrefix.size()), kRestMaskPrefix);
}

}  // namespace

TWebModule::TRouted TWebModule::Route(const THttpRequest& req, const TPeerAddress& peer) {
  const std::string_view path = PathOf(req);

  // Routes, in this order.
  if (path == "/") return DefaultPage();
  if (IsRestPath(path)) {
    // The one reading of a REST request.
    return rest_.Read(req, peer);
  }
  if (ops_) {
    if (auto answer = ops_->Dispatch(req)) return std::move(*answer);
  }
  if (lcStatus_) {
    if (auto answer = lcStatus_->Dispatch(req)) return std::move(*answer);
  }
  if (linkSaturation_) {
    if (auto routed = linkSaturation_->Dispatch(req)) {
      return std::visit([](auto&& answer) -> TRouted { return std::move(answer); }, *routed);
    }
  }
  if (auto file = files_.Dispatch(req)) return std::move(*file);
  return DefaultPage();
}

}  // namespace hvd
