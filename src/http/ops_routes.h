// The operators' paths beside the REST interface, all answered on the I/O
// thread that read the request (none waits on the database or the RC):
//   GET /health   200 "ok" while the process serves;
//   GET /ready    200 {"ready":true} when every part the server needs
//                 answers, else 503 {"ready":false,"failing":[...]} naming
//                 each failing part and why;
//   GET /metrics  the metrics page (Prometheus text format); only while
//                 metrics are on, else the default page as for any path.
// None of them shows settings, passwords, database names or addresses.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "http/http_message.h"
#include "support/prometheus_text.h"

namespace hvd {

inline constexpr std::string_view kHealthPath = "/health";
inline constexpr std::string_view kReadyPath = "/ready";
inline constexpr std::string_view kMetricsPath = "/metrics";

// A part that keeps the server from being ready, and why.
struct TNotReady {
  std::string part;    // "database", "registry", "rc"
  std::string reason;  // for the operator; nothing secret
};

// What the application tells the operators' paths. Called on I/O threads:
// neither call may wait on the database, the RC or a lock held across either.
class TOpsStatus {
 public:
  virtual ~TOpsStatus() = default;
  // The failing parts; empty when ready.
  virtual std::vector<TNotReady> NotReady() = 0;
  // Appends the application's families (database, RC, process, ...) to the page.
  virtual void WriteMetrics(TPrometheusText& page) = 0;
};

// What the listener offers the operators: `status` (may be null: always
// ready, no application families) must outlive the listener; `metrics` turns
// counting and the /metrics page on.
struct TOpsOptions {
  TOpsStatus* status = nullptr;
  bool metrics = true;
};

class TOpsRoutes {
 public:
  // `status` (may be null: always ready, no application families) must outlive
  // the routes. `writeMetrics` writes the listener's own families; none: /metrics is off.
  TOpsRoutes(TOpsStatus* status, std::function<void(TPrometheusText&)> writeMetrics)
      : status_(status), writeMetrics_(std::move(writeMetrics)) {}

  // The answer for one of the paths above; nothing for any other.
  std::optional<THttpAnswer> Dispatch(const THttpRequest& req) { return Answer(req, true); }
  // The same for /health and /ready alone.
  std::optional<THttpAnswer> DispatchProbe(const THttpRequest& req) { return Answer(req, false); }

 private:
  std::optional<THttpAnswer> Answer(const THttpRequest& req, bool metricsToo);
  THttpResponse Ready();
  THttpResponse Metrics();

  TOpsStatus* const status_;
  const std::function<void(TPrometheusText&)> writeMetrics_;
};

}  // namespace hvd
