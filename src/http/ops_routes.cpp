/*
 * Answers /health, /ready and /metrics directly on the request's thread. Answer picks the path,
 * refuses any method other than GET and HEAD with a plain-text 405, and hands /ready and /metrics
 * to Ready and Metrics.
 */
#include "http/ops_routes.h"

#include <boost/beast/http/field.hpp>

#include "support/json_writer.h"

namespace hvd {

namespace {

namespace http = boost::beast::http;

constexpr std::string_view kJson = "application/json";
constexpr std::string_view kPlainText = "text/plain; charset=utf-8";

THttpResponse Typed(THttpStatus status, std::string content, std::string_view type) {
  THttpResponse res = MakeResponse(status, std::move(content));
  res.set(http::field::content_type, ToBeast(type));
  // A balancer or a scraper must see the state now, never a copy.
  res.set(http::field::cache_control, "no-store");
  return res;
}

}  // namespace

std::optional<THttpAnswer> TOpsRoutes::Answer(const THttpRequest& req, bool metricsToo) {
  const std::string_view path = PathOf(req);
  // /metrics counts only when the caller allows it and a writer was given; otherwise it falls
  // through as an unknown path.
  const bool metrics = metricsToo && path == kMetricsPath && writeMetrics_;
  if (path != kHealthPath && path != kReadyPath && !metrics) return std::nullopt;
  if (req.method() != http::verb::get && req.method() != http::verb::head) {
    THttpResponse res =
        Typed(THttpStatus::method_not_allowed, "only GET is served here\n", kPlainText);
    res.set(http::field::allow, "GET, HEAD");
    return res;
  }
  if (path == kHealthPath) return Typed(THttpStatus::ok, "ok\n", kPlainText);
  if (path == kReadyPath) return Ready();
  return Metrics();
}

THttpResponse TOpsRoutes::Ready() {
  const std::vector<TNotReady> failing = status_ ? status_->NotReady() : std::vector<TNotReady>{};
  std::string json = failing.empty() ? "{\"ready\":true" : "{\"ready\":false,\"failing\":[";
  for (const TNotReady& part : failing) {
    // A comma precedes every entry but the first, which is found by address, so two failing parts
    // give {"ready":false,"failing":[{...},{...}]} with a 503.
    if (&part != &failing.front()) json += ',';
    json += "{\"part\":\"";
    AppendJsonEscaped(json, part.part);
    json += "\",\"reason\":\"";
    AppendJsonEscaped(json, part.reason);
    json += "\"}";
  }
  json += failing.empty() ? "}" : "]}";
  return Typed(failing.empty() ? THttpStatus::ok : THttpStatus::service_unavailable,
               std::move(json), kJson);
}

THttpResponse TOpsRoutes::Metrics() {
  TPrometheusText page;
  // The listener's families come first, then the application's when a status object was given.
  writeMetrics_(page);
  if (status_) status_->WriteMetrics(page);
  return Typed(THttpStatus::ok, page.Take(), kPrometheusContentType);
}

}  // namespace hvd
