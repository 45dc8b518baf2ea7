// The web module: the dispatch of one request to its route. Routes are tried
// in a fixed order (Route shows it as one list); every request gets an
// answer. Holds no state of its own, so one module serves all threads at
// once; the listener limits how many run at a time.
#pragma once

#include <optional>
#include <string_view>
#include <variant>

#include "http/http_message.h"
#include "http/lc_status_routes.h"
#include "http/link_saturation_route.h"
#include "http/ops_routes.h"
#include "http/rest_dispatcher.h"
#include "http/web_file_dispatcher.h"

namespace hvd {

// The default page's content, exactly.
inline constexpr std::string_view kDefaultPage =
    "<html><head><title>DataSnap Server</title></head><body>DataSnap Server</body></html>";

class TWebModule {
 public:
  // `lcStatus`, `ops` and `linkSaturation` (may be null: none served) must
  // outlive the module.
  TWebModule(TRestDispatcher& rest, const TWebFileRoot& files, TLCStatusRoutes* lcStatus = nullptr,
             TOpsRoutes* ops = nullptr, TLinkSaturationRoute* linkSaturation = nullptr)
      : rest_(rest),
        files_(files),
        lcStatus_(lcStatus),
        ops_(ops),
        linkSaturation_(linkSaturation) {}
  TWebModule(const TWebModule&) = delete;
  TWebModule& operator=(const TWebModule&) = delete;

  // What a request comes to on the thread that read it: its answer, the
  // REST call it makes, read once, for Run (on a worker when it Waits()), or
  // an answer to make on a worker.
  using TRouted = std::variant<THttpAnswer, TRestCall, TWaitingAnswer>;

  // Routes `req`, which came from `peer`, reading it once; failures inside a
  // route may escape as exceptions (the listener answers them with 500).
  TRouted Route(const THttpRequest& req, const TPeerAddress& peer);

  // The answer to `req` when it is one of the health and readiness probes
  // (all that a reserved place answers); nothing for any other.
  std::optional<THttpAnswer> RouteProbe(const THttpRequest& req) {
    return ops_ ? ops_->DispatchProbe(req) : std::nullopt;
  }

  // About how large the answer to `call` will be (its operation's last one); 0: unknown.
  std::size_t ExpectedAnswerBytes(const TRestCall& call) const {
    return rest_.ExpectedAnswerBytes(call);
  }

  // The answer to a call that Route returned; throws as Route does.
  THttpResponse Run(const TRestCall& call) { return rest_.Run(call); }

 private:
  TRestDispatcher& rest_;
  TWebFileDispatcher files_;
  TLCStatusRoutes* const lcStatus_;
  TOpsRoutes* const ops_;
  TLinkSaturationRoute* const linkSaturation_;
};

}  // namespace hvd
