// GET /api/links/saturation: the latest degree of saturation of every
// movement feeding a link, over the whole city, the worst link first: the
// operators' list of the worst links and the link popup read it. Read-only;
// the answer waits on the database and so is made on a worker thread.
#pragma once

#include <optional>
#include <string_view>
#include <variant>
#include <vector>

#include "http/http_message.h"
#include "http/waiting_answer.h"
#include "services/movement_saturation.h"
#include "services/service_host.h"

namespace hvd {

inline constexpr std::string_view kLinkSaturationPath = "/api/links/saturation";

class TLinkSaturationRoute {
 public:
  // `host` must outlive the route.
  explicit TLinkSaturationRoute(TServiceHost& host) : host_(host) {}

  // For a request to the path: a refusal at once, or the answer to make on a
  // worker; nothing for any other path.
  std::optional<std::variant<THttpAnswer, TWaitingAnswer>> Dispatch(const THttpRequest& req);

 private:
  THttpAnswer Answer();

  TServiceHost& host_;
};

// The answer's text: {"links":[...]}, each link with its movements, links by
// their highest degree of saturation, highest first (ties by LINK_ID), and
// the movements of a link likewise.
std::string LinkSaturationText(std::vector<TMovementSaturation> rows);

}  // namespace hvd
