/*
 * Gathers what the server reports about itself: command and reload counters kept here, RC counters
 * in rc_, and live state read through the sources_ callbacks and references supplied by the owner.
 * NotReady lists the failing readiness checks, StatusLine gives one summary line, and WriteMetrics
 * renders everything as a Prometheus text page. The database probe is created separately, and
 * until it exists the database counts as not checked.
 */
#include "app/server_ops.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "app/control_request.h"

namespace hvd {

namespace {

// WriteMetrics indexes this by the same number CountCommand uses for a TCommandSource, so its
// order must match that enum's values.
constexpr std::string_view kSourceLabels[] = {"local", "rest"};

std::size_t CommandIndex(TAppCommand command) { return static_cast<std::size_t>(command); }

// Resident memory in bytes, from /proc; 0 when unreadable.
std::uint64_t ResidentBytes() {
  std::ifstream statm("/proc/self/statm");
  std::uint64_t size = 0, resident = 0;
  // The first two fields of statm are the total and resident sizes in pages; a file that cannot be
  // opened or parsed gives 0.
  if (!(statm >> size >> resident)) return 0;
  // Pages are converted to bytes: 1000 resident pages at 4096 bytes each give 4,096,000.
  return resident * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
}

std::uint64_t OpenFiles() {
  std::error_code ec;
  std::uint64_t count = 0;
  // Counts the entries in /proc/self/fd; an error while opening or stepping stops the count,
  // leaving 0 or a partial figure.
  for (std::filesystem::directory_iterator it("/proc/self/fd", ec), end; !ec && it != end;
       it.increment(ec))
    ++count;
  return count;
}

std::string RCText(bool configured, bool monitored, std::optional<bool> reachable) {
  // The checks run in this order, so an unconfigured RC is reported as such even when a thread
  // runs, and reachability is judged only once a poll has ended.
  if (!configured) return "RC not configured";
  if (!monitored) return "RC not monitored: no RC thread runs";
  if (!reachable) return "RC not polled yet";
  return *reachable ? "RC reachable" : "RC unreachable";
}

}  // namespace

TServerOps::TServerOps(TSources sources) : sources_(std::move(sources)) {}

void TServerOps::CreateDatabaseProbe(const TDBInfo& db, std::chrono::seconds maxAge,
                                     TDatabaseProbe::TListener listener) {
  // A second call replaces the earlier probe, and its listener along with it.
  probe_ = std::make_unique<TDatabaseProbe>(db, maxAge);
  probe_->SetListener(std::move(listener));
}

void TServerOps::CountCommand(TAppCommand command, TCommandSource source) noexcept {
  const std::size_t i = CommandIndex(command);
  // A command value beyond the table is dropped rather than counted out of bounds.
  if (i < commands_.size()) commands_[i][static_cast<std::size_t>(source)].Add();
}

// Slot 1 counts successes and slot 0 failures, matching the outcome labels in WriteMetrics.
void TServerOps::CountReload(bool succeeded) noexcept { reloads_[succeeded ? 1 : 0].Add(); }

// An empty list means ready; each entry names the check and says why it fails.
std::vector<TNotReady> TServerOps::NotReady() {
  std::vector<TNotReady> failing;
  // Without a probe the database counts as not checked, so the server is never ready before
  // CreateDatabaseProbe.
  if (!probe_) {
    failing.push_back({"database", "not checked yet"});
  } else if (auto reason = probe_->NotAnswering()) {
    failing.push_back({"database", std::move(*reason)});
  }
  if (!sources_.registryLoaded())
    failing.push_back({"registry", "the LC registry has not been loaded from the database yet"});
  // The RC is judged only when a host is configured; a missing RC thread is reported ahead of any
  // poll result.
  if (sources_.rcConfigured()) {
    const std::optional<bool> reachable = rc_.Reachable();
    if (!sources_.rcMonitored())
      failing.push_back({"rc", "not monitoring: no RC thread runs"});
    else if (!reachable)
      failing.push_back({"rc", "no poll has ended yet"});
    else if (!*reachable)
      failing.push_back({"rc", "the last poll failed"});
  }
  return failing;
}

std::string TServerOps::StatusLine(std::uint16_t port) {
  // For example: "running, port 8080, RC reachable, 12 LCs".
  return "running, port " + std::to_string(port) + ", " +
         RCText(sources_.rcConfigured(), sources_.rcMonitored(), rc_.Reachable()) + ", " +
         std::to_string(sources_.lcCount()) + " LCs";
}

void TServerOps::WriteMetrics(TPrometheusText& page) {
  const TDBMetrics& db = sources_.pool.Metrics();
  // An operation's series appear once it has reached the database (a pooled
  // connection may have logged in for another): most operations never do.
  std::vector<std::size_t> used;
  // An operation qualifies once it has at least one connect or query step; fetches alone do not
  // count.
  for (std::size_t op = 0; op < db.OperationCount(); ++op)
    if (db.Operations(op, TDBMetrics::TStep::Connect) +
            db.Operations(op, TDBMetrics::TStep::Query) >
        0)
      used.push_back(op);
  // Both families walk the same operations and every step label, so each operation gets a matching
  // run series and failure series for every step, zeros included.
  for (const bool failures : {false, true}) {
    const std::string_view family = failures ? "hvd_db_failures_total" : "hvd_db_operations_total";
    page.Family(family, "counter",
                failures
                    ? "Database steps that failed, by REST operation and step."
                    : "Database steps run by the REST operations: connect, query, fetch (a row).");
    for (const std::size_t op : used) {
      for (std::size_t i = 0; i < TDBMetrics::kStepLabels.size(); ++i) {
        const auto step = TDBMetrics::TStep(i);
        page.Sample(family,
                    {{"operation", db.OperationLabel(op)}, {"step", TDBMetrics::kStepLabels[i]}},
                    failures ? db.Failures(op, step) : db.Operations(op, step));
      }
    }
  }
  page.Family("hvd_shared_answers_total", "counter",
              "Layer calls answered by joining an identical call in flight, with no query of "
              "their own, by REST operation.");
  // The samples follow whatever operations sharedAnswers reports, so the family header may appear
  // with no samples.
  for (const auto& [operation, joined] : sources_.sharedAnswers.JoinedByOperation())
    page.Sample("hvd_shared_answers_total", {{"operation", operation}}, joined);
  page.Family("hvd_reused_answers_total", "counter",
              "Layer calls answered with an identical call's answer finished within the "
              "operation's reuse time ([ANSWER-REUSE]), with no query of their own, by REST "
              "operation.");
  for (const auto& [operation, reused] : sources_.sharedAnswers.ReusedByOperation())
    page.Sample("hvd_reused_answers_total", {{"operation", operation}}, reused);
  page.Family("hvd_db_query_duration_seconds", "histogram",
              "From running a query to its first row.");
  page.Histogram("hvd_db_query_duration_seconds", {}, db.QueryTime());
  page.Family("hvd_db_pool_size", "gauge",
              "Idle database connections the pool may keep (DB_POOL_SIZE).");
  page.Sample("hvd_db_pool_size", {}, static_cast<std::int64_t>(sources_.pool.Capacity()));
  page.Family("hvd_db_pool_idle", "gauge", "Idle database connections kept now.");
  page.Sample("hvd_db_pool_idle", {}, static_cast<std::uint64_t>(sources_.pool.IdleCount()));
  page.Family("hvd_db_connections_in_use", "gauge",
              "Database connections leased to REST operations now.");
  page.Sample("hvd_db_connections_in_use", {}, db.InUse());
  page.Family("hvd_db_connections_dropped_total", "counter",
              "Database connections dropped after a failure.");
  page.Sample("hvd_db_connections_dropped_total", {}, db.DroppedCount());
  page.Family("hvd_db_up", "gauge", "1 when the database answered the readiness check lately.");
  // 1 only when a probe exists and reports no reason for not answering.
  page.Sample("hvd_db_up", {}, std::uint64_t{probe_ && !probe_->NotAnswering() ? 1u : 0u});

  const bool rcConfigured = sources_.rcConfigured();
  page.Family("hvd_rc_configured", "gauge", "1 when an RC host is configured.");
  page.Sample("hvd_rc_configured", {}, std::uint64_t{rcConfigured ? 1u : 0u});
  page.Family("hvd_rc_reachable", "gauge",
              "1 when an RC thread runs and its last poll applied a snapshot.");
  // Counts as reachable only while a thread runs and its last poll succeeded; an RC that has not
  // been polled yet counts as 0.
  const bool reachable = sources_.rcMonitored() && rc_.Reachable().value_or(false);
  page.Sample("hvd_rc_reachable", {}, std::uint64_t{reachable ? 1u : 0u});
  page.Family("hvd_rc_monitored", "gauge", "1 when an RC thread runs.");
  page.Sample("hvd_rc_monitored", {}, std::uint64_t{sources_.rcMonitored() ? 1u : 0u});
  page.Family("hvd_rc_polls_total", "counter", "RC polls.");
  page.Sample("hvd_rc_polls_total", {}, rc_.Polls());
  page.Family("hvd_rc_failed_polls_total", "counter", "RC polls that applied no snapshot.");
  page.Sample("hvd_rc_failed_polls_total", {}, rc_.FailedPolls());
  // The age series is left out until a snapshot has been applied at least once.
  if (const auto applied = rc_.LastApplied()) {
    page.Family("hvd_rc_snapshot_age_seconds", "gauge",
                "Seconds since the last applied RC snapshot.");
    page.Sample("hvd_rc_snapshot_age_seconds", {},
                std::chrono::duration<double>(std::chrono::system_clock::now() - *applied).count());
  }
  page.Family("hvd_rc_snapshot_apply_duration_seconds", "histogram",
              "Applying one snapshot to the LC registry.");
  page.Histogram("hvd_rc_snapshot_apply_duration_seconds", {}, rc_.ApplyTime());

  page.Family("hvd_registry_loaded", "gauge",
              "1 once the LC registry has been loaded from the database.");
  page.Sample("hvd_registry_loaded", {}, std::uint64_t{sources_.registryLoaded() ? 1u : 0u});
  page.Family("hvd_lcs_registered", "gauge", "LCs in the registry.");
  page.Sample("hvd_lcs_registered", {}, static_cast<std::int64_t>(sources_.lcCount()));
  std::map<std::string_view, std::uint64_t> bySummary;
  // All five states start at zero, so each appears on the page even when no LC is in it; std::map
  // then writes them ordered by name.
  for (const TLCSummary summary : {TLCSummary::NotMonitored, TLCSummary::NoData,
                                   TLCSummary::CommLost, TLCSummary::Fault, TLCSummary::Normal})
    bySummary[SummaryName(summary)] = 0;
  // An LC whose summary is not among the five still gets its own series, since operator[] adds the
  // missing key.
  sources_.board.ForEach(
      [&](const TLCStatus& status) { ++bySummary[SummaryName(status.summary)]; });
  page.Family("hvd_lcs", "gauge", "LCs by summary state.");
  for (const auto& [state, count] : bySummary) page.Sample("hvd_lcs", {{"state", state}}, count);

  page.Family("hvd_control_commands_total", "counter",
              "Control commands run, by command and source (local: channel or signal).");
  // Every command is written with both sources, zeros included, so the set of series never
  // changes.
  for (std::size_t c = 0; c < commands_.size(); ++c)
    for (std::size_t s = 0; s < 2; ++s)
      page.Sample(
          "hvd_control_commands_total",
          {{"command", CommandName(static_cast<TAppCommand>(c))}, {"source", kSourceLabels[s]}},
          commands_[c][s].Value());
  page.Family("hvd_registry_reloads_total", "counter", "LC registry reloads by outcome.");
  page.Sample("hvd_registry_reloads_total", {{"outcome", "failed"}}, reloads_[0].Value());
  page.Sample("hvd_registry_reloads_total", {{"outcome", "succeeded"}}, reloads_[1].Value());

  page.Family("hvd_build_info", "gauge", "The server's version, as a label.");
  // The value is always 1; the version is carried in the label.
  page.Sample("hvd_build_info", {{"version", HVD_VERSION}}, std::uint64_t{1});
  page.Family("process_start_time_seconds", "gauge",
              "Start time of the process since the Unix epoch, in seconds.");
  page.Sample("process_start_time_seconds", {},
              std::chrono::duration<double>(started_.time_since_epoch()).count());
  page.Family("process_resident_memory_bytes", "gauge", "Resident memory size in bytes.");
  page.Sample("process_resident_memory_bytes", {}, ResidentBytes());
  page.Family("process_open_fds", "gauge", "Open file descriptors.");
  page.Sample("process_open_fds", {}, OpenFiles());
}

}  // namespace hvd
