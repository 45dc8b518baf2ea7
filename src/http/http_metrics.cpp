/*
 * Counts the listener's answers per route and status code and writes them, with figures the caller
 * passes in, as Prometheus families. A route is an index: the first OperationCount() entries are
 * the operations in TServerMethods::Methods() order, and the rest follow TOtherRoute. RouteOf
 * picks that index and RouteLabel maps it back the same way. CountAnswer and CountRefusal both
 * feed Count, and Write reads every counter.
 */
#include "http/http_metrics.h"

#include <string>

#include "http/lc_status_routes.h"
#include "http/ops_routes.h"
#include "http/web_module.h"
#include "services/server_methods.h"
#include "support/text_helpers.h"

namespace hvd {

namespace {

// The routes after the operations, in the order of their labels.
enum TOtherRoute : std::size_t {
  kRouteRestOther,  // a REST path that names no GET operation (answered with a refusal or an
                    // envelope)
  kRouteStaticFile,
  kRouteDefaultPage,
  kRouteLCStatus,
  kRouteLCEvents,
  kRouteHealth,
  kRouteReady,
  kRouteMetrics,
  kRouteRefused,
  kOtherRoutes
};
// One label per TOtherRoute value before kOtherRoutes, in the same order; adding a route needs an
// entry in both.
constexpr std::string_view kOtherRouteLabels[kOtherRoutes] = {
    "rest_other", "static_file", "default_page", "lc_status", "lc_events",
    "health",     "ready",       "metrics",      "refused"};

std::size_t OperationCount() { return TServerMethods::Methods().size(); }

std::string_view RouteLabel(THttpMetrics::TRoute route) {
  const auto methods = TServerMethods::Methods();
  // Example: with 20 operations, route 3 is named after Methods()[3], and route 21 is
  // "static_file" (21 - 20 = 1).
  return route < methods.size() ? methods[route].name : kOtherRouteLabels[route - methods.size()];
}

// The GET operation that `call` names (whether or not it can be called with
// the arguments given); kRouteRestOther for anything else.
THttpMetrics::TRoute RestRoute(const THttpRequest& req, const TRestCall& call) {
  // A non-GET request, or a call whose path is not Rest, counts under rest_other.
  const std::size_t other = OperationCount() + kRouteRestOther;
  if (req.method() != boost::beast::http::verb::get || call.path != TRestCall::TPath::Rest)
    return other;
  const auto* method = call.method ? call.method : TServerMethods::FindMethod(call.operation);
  // The route is the method's offset in the Methods() array, so the pointer must point into that
  // array. An operation that FindMethod does not find falls to rest_other.
  return method ? static_cast<std::size_t>(method - TServerMethods::Methods().data()) : other;
}

bool IsDefaultPage(const THttpAnswer& answer) {
  const auto* res = std::get_if<THttpResponse>(&answer);
  // Only an in-memory 200 whose body is exactly kDefaultPage counts as the default page.
  return res && res->result() == THttpStatus::ok && res->body() == kDefaultPage;
}

std::uint64_t ContentBytes(const THttpAnswer& answer) {
  if (const auto* res = std::get_if<THttpResponse>(&answer)) return res->body().size();
  if (const auto* file = std::get_if<TFileResponse>(&answer)) return file->body().size();
  return 0;  // a stream's content is not counted
}

}  // namespace

THttpMetrics::THttpMetrics() {
  // The loop makes OperationCount() + kOtherRoutes entries. Each is held by pointer, so a route's
  // 600 counters and its histogram keep one address as the vector grows.
  for (std::size_t i = OperationCount() + kOtherRoutes; i > 0; --i)
    routes_.push_back(std::make_unique<TRouteCounts>());
}

THttpMetrics::TRoute THttpMetrics::RouteOf(const THttpRequest& req, const THttpAnswer& answer,
                                           const TRestCall* call) {
  // When a REST call was read, it alone decides the route; the path checks below apply only when
  // there is none.
  if (call) return RestRoute(req, *call);
  const std::string_view path = PathOf(req);
  // Example: "/DataSnap/rest/x" matches the case-insensitive nine-character prefix and counts as
  // rest_other even though no call was read.
  const std::size_t first = OperationCount();
  // A REST path that failed before it was read.
  if (path.size() >= 9 && EqualsIgnoringCase(path.substr(0, 9), "/datasnap"))
    return first + kRouteRestOther;
  if (path == kHealthPath) return first + kRouteHealth;
  if (path == kReadyPath) return first + kRouteReady;
  if (path == kMetricsPath) return first + kRouteMetrics;
  if (path == kLCStatusPath) return first + kRouteLCStatus;
  if (path == kLCEventsPath) return first + kRouteLCEvents;
  // Any other path counts as a static file, whatever its status, unless its answer is the default
  // page.
  return first + (IsDefaultPage(answer) ? kRouteDefaultPage : kRouteStaticFile);
}

void THttpMetrics::CountAnswer(TRoute route, const THttpAnswer& answer,
                               TClock::time_point started) noexcept {
  // Every alternative of THttpAnswer has result_int, so memory, file and stream answers give their
  // status the same way.
  const unsigned status = std::visit([](const auto& res) { return res.result_int(); }, answer);
  Count(route, status, ContentBytes(answer), TClock::now() - started);
}

void THttpMetrics::CountRefusal(const THttpResponse& refusal) noexcept {
  if (refusal.result() == THttpStatus::request_timeout) CountTimeout(TTimeout::Request);
  // A refusal has no dispatch time and records a latency of zero; its body bytes still count
  // toward bytes_.
  Count(OperationCount() + kRouteRefused, refusal.result_int(), refusal.body().size(), {});
}

void THttpMetrics::Count(TRoute route, unsigned status, std::uint64_t bytes,
                         std::chrono::nanoseconds took) noexcept {
  // route must be below routes_.size(); Count does not check it.
  TRouteCounts& counts = *routes_[route];
  // Codes from 600 up share row 0, which Write labels as code "0".
  counts.byStatus[status < kStatusCodes ? status : 0].Add();
  counts.latency.Observe(took);
  bytes_.Add(bytes);
}

void THttpMetrics::Write(TPrometheusText& page, const TListenerFigures& figures) const {
  page.Family("hvd_http_requests_total", "counter",
              "HTTP answers by route (REST operation, static file, ...) and status code.");
  for (std::size_t route = 0; route < routes_.size(); ++route) {
    for (std::size_t status = 0; status < kStatusCodes; ++status) {
      const std::uint64_t n = routes_[route]->byStatus[status].Value();
      // Only nonzero counts are written, so a route or status with no answers yields no sample.
      if (n == 0) continue;
      const std::string code = std::to_string(status);
      page.Sample("hvd_http_requests_total", {{"route", RouteLabel(route)}, {"code", code}}, n);
    }
  }
  page.Family("hvd_http_request_duration_seconds", "histogram",
              "From a request's dispatch to its answer being ready to send, by route.");
  for (std::size_t route = 0; route < routes_.size(); ++route) {
    // A zero in the last cumulative bucket means the route has no observations, so its histogram
    // is left out.
    if (routes_[route]->latency.Read().cumulative.back() == 0) continue;
    page.Histogram("hvd_http_request_duration_seconds", {{"route", RouteLabel(route)}},
                   routes_[route]->latency);
  }
  page.Family("hvd_http_response_content_bytes_total", "counter",
              "Content bytes of the answers (files included, event streams not).");
  page.Sample("hvd_http_response_content_bytes_total", {}, bytes_.Value());
  page.Family("hvd_http_dispatch_refused_total", "counter",
              "REST calls refused because every dispatch slot was busy.");
  page.Sample("hvd_http_dispatch_refused_total", {}, refusedAtBound_.Value());
  page.Family("hvd_http_budget_refused_total", "counter",
              "REST calls refused (503) because the answers being made filled the answer budget.");
  page.Sample("hvd_http_budget_refused_total", {}, refusedAtBudget_.Value());
  page.Family("hvd_http_connections_open", "gauge", "Open HTTP connections.");
  page.Sample("hvd_http_connections_open", {}, static_cast<std::uint64_t>(figures.openConnections));
  page.Family("hvd_http_connections_accepted_total", "counter", "HTTP connections accepted.");
  page.Sample("hvd_http_connections_accepted_total", {}, accepted_.Value());
  page.Family("hvd_http_connections_evicted_total", "counter",
              "Idle connections closed to make room at the connection bound or a client's share.");
  // Evictions, open connections, waiting bytes and session figures come from the caller's
  // TListenerFigures, not from this object's counters.
  page.Sample("hvd_http_connections_evicted_total", {}, figures.evictedAtBound);
  page.Family("hvd_http_timeouts_total", "counter",
              "Connections cut by a time-out: request (answered 408), idle (no request), write (a "
              "stalled reader).");
  // The labels follow TTimeout's order (Request, Idle, Write), because the index is the enum's
  // value.
  constexpr std::string_view kKinds[] = {"request", "idle", "write"};
  for (std::size_t i = 0; i < timeouts_.size(); ++i)
    page.Sample("hvd_http_timeouts_total", {{"kind", kKinds[i]}}, timeouts_[i].Value());
  page.Family("hvd_http_connections_refused_total", "counter",
              "Connections refused for want of room (503 with Retry-After; on a reserved place "
              "/health and /ready are answered): client_share (the client holds its share, none "
              "idle), stream_share (an event stream beyond the client's share of them), full (the "
              "table full of busy connections).");
  // The labels follow TPlaceRefusal's order: ClientShare, StreamShare, Full.
  constexpr std::string_view kRefusals[] = {"client_share", "stream_share", "full"};
  for (std::size_t i = 0; i < placeRefusals_.size(); ++i)
    page.Sample("hvd_http_connections_refused_total", {{"reason", kRefusals[i]}},
                placeRefusals_[i].Value());
  page.Family("hvd_http_answers_cut_total", "counter",
              "Answers cut off while their clients read them: min_rate (taken slower than the "
              "minimum send rate), budget (the slowest, when the answers waiting on their sockets "
              "passed the budget).");
  // The labels follow TCut's order: MinRate, Budget.
  constexpr std::string_view kCuts[] = {"min_rate", "budget"};
  for (std::size_t i = 0; i < cuts_.size(); ++i)
    page.Sample("hvd_http_answers_cut_total", {{"reason", kCuts[i]}}, cuts_[i].Value());
  page.Family("hvd_http_answer_bytes_waiting", "gauge",
              "Bytes of answers held in memory while they wait on their sockets.");
  page.Sample("hvd_http_answer_bytes_waiting", {},
              static_cast<std::uint64_t>(figures.answerBytesWaiting));
  page.Family("hvd_http_answer_budget_bytes", "gauge",
              "The budget of hvd_http_answer_bytes_waiting.");
  page.Sample("hvd_http_answer_budget_bytes", {}, static_cast<std::uint64_t>(figures.answerBudget));
  page.Family("hvd_rest_sessions", "gauge", "REST sessions held.");
  page.Sample("hvd_rest_sessions", {}, static_cast<std::uint64_t>(figures.restSessions));
  page.Family(
      "hvd_rest_sessions_evicted_total", "counter",
      "REST sessions ended to make room for a new one (the table or a client's share full).");
  page.Sample("hvd_rest_sessions_evicted_total", {}, figures.restSessionsEvicted);
}

}  // namespace hvd
