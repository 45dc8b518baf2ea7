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

THttpAnswer TWebModule::Dispatch(const THttpRequest& req, const TPeerAddress& peer) {
  const std::string_view path = PathOf(req);

  // Routes, in this order.
  if (path == "/") return DefaultPage();
  if (IsRestPath(path)) return rest_.Handle(req, peer);
  if (ops_) {
    if (auto answer = ops_->Dispatch(req)) return std::move(*answer);
  }
  if (lcStatus_) {
    if (auto answer = lcStatus_->Dispatch(req)) return std::move(*answer);
  }
  if (auto file = files_.Dispatch(req)) return std::move(*file);
  return DefaultPage();
}

bool TWebModule::WaitsOnOthers(const THttpRequest& req) const {
  return IsRestPath(PathOf(req)) && rest_.WaitsOnOthers(req);
}

}  // namespace hvd
