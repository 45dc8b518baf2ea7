/*
 * Runs the server's lifecycle. The constructor wires the operations counters to the form's own
 * pool, status board and settings. Create builds the monitoring, the HTTP server, the database
 * probe and the control channel in that order. The main thread then takes commands from FCommands
 * through Run or RunPendingCommands, while REST threads enter through Reconnect and ReloadLCInfo.
 * ShutDownAllButHttp runs once, whichever of ShutDownForExit or the destructor reaches it first.
 */
#include "app/server_form.h"

#include <functional>
#include <stdexcept>
#include <string_view>

#include "app/control_channel.h"
#include "app/control_request.h"
#include "app/executable_path.h"
#include "app/monitoring.h"
#include "app/port_file.h"
#include "app/ui_texts.h"
#include "http/http_server.h"
#include "support/log.h"

namespace hvd {

namespace {

// One line per run of a REST control call, however many callers joined it;
// folded, so that a flood of runs writes one line a minute with its count.
std::function<void(int)> LogRestCommand(std::string_view name) {
  // `name` is held as a view, so it must outlive the returned function; both callers pass string
  // literals.
  return [name](int callers) {
    if (callers == 1)
      Log().Folded(TLogLevel::Info, "command ", name, " from REST");
    else
      Log().Folded(TLogLevel::Info, "command ", name, " from REST: one run for ", callers, " callers");
  };
}

}  // namespace

TServerForm::TServerForm(std::filesystem::path appDir, TServerView& view)
    : FAppDir(std::move(appDir)),
      FView(view),
      ops_({.pool = FDBPool,
            .board = lcStatus_,
            .rcConfigured = [this] { return !FSettings.RCInfo.Host.empty(); },
            .lcCount = [this] { return monitoring_ ? monitoring_->LCCount() : 0; }}) {}

TServerForm::~TServerForm() {
  // Tells systemd first, then stops the HTTP server before the monitoring, which LCPlanInfo and
  // the REST commands call into.
  systemd_.Stopping();
  if (FServer) FServer->Deactivate();
  ShutDownAllButHttp();
}

void TServerForm::ShutDownAllButHttp() {
  // FShutDown makes this run once, whether it is reached from ShutDownForExit or later from the
  // destructor.
  if (FShutDown) return;
  FShutDown = true;
  monitoring_.reset();  // stops the RC thread; a reload waiting on the database is abandoned
  FIPCServer.reset();   // stops the channel first
  Log().Info("stopped");
}

bool TServerForm::ShutDownForExit() {
  const std::size_t calls = FServer ? FServer->CallsInDispatch() : 0;
  // With no REST call in dispatch nothing is shut down here, and false says so.
  if (calls == 0) return false;
  if (FServer) FServer->Close();
  Log().Warning("closing with ", calls, " REST calls still waiting; their answers are abandoned");
  ShutDownAllButHttp();
  return true;
}

void TServerForm::LoadConfiguration() {
  hvd::LoadConfiguration(FAppDir / kIniFileName, FSettings);
  FDBPool.SetCapacity(FSettings.DBPoolSize);
  FView.ShowSettings(FSettings.Language, FSettings.AppCtrlPort, FSettings.FileFound);
  FView.ShowVersion(std::string(HVD_VERSION) + kVersionSuffix);
}

void TServerForm::StartServer() {
  FServer->Activate();
  // Called after Activate, so that with port 0 the file receives the port the system actually
  // chose.
  ReportBoundPort();
  FView.ShowStatus(TServerStatus::Running, true);
}

void TServerForm::ReportBoundPort() {
  if (!FSettings.PortFile) return;
  WritePortFile(*FSettings.PortFile, FServer->BoundPort());
  Log().Info("HTTP port ", FServer->BoundPort(), " written to ", FSettings.PortFile->string());
}

void TServerForm::Create() {
  FAppClose = false;
  LoadConfiguration();
  THttpServerLimits limits;
  // Each kept database connection holds a descriptor, so a pool of 4 reserves 4 descriptors beyond
  // the default.
  limits.reservedDescriptors += static_cast<std::size_t>(FSettings.DBPoolSize);  // the kept database connections
  limits.trustedProxies = FSettings.TrustedProxies;
  monitoring_ = std::make_unique<TMonitoring>(
      FSettings.DB, FSettings.RCInfo, FAppDir / kIniFileName, FDBPool, lcStatus_,
      TMonitoringCounters{.rc = &ops_.RC(), .reloaded = [this](bool loaded) { ops_.CountReload(loaded); }});
  FServer = std::make_unique<THttpServer>(*this, static_cast<std::uint16_t>(FSettings.AppCtrlPort & 0xFFFF),
                                         limits, TRestSessionLimits{}, TWebFileRoot{FAppDir, ExecutablePath()}, &lcStatus_,
                                         TOpsOptions{.status = &ops_, .metrics = FSettings.Metrics});
  ops_.StartDatabaseProbe(FSettings.DB, std::chrono::seconds(FSettings.ReadyDBAge));
  StartServer();
  monitoring_->Start();
  // The control channel starts last, once the parts its commands act on exist.
  FIPCServer = std::make_unique<TControlChannel>();
  FIPCServer->SetRequestHandler(
      [this](const nlohmann::json& request) { return HandleControlRequest(request, FCommands); });
  FIPCServer->SetServerName(std::string(kControlServerName));
  FIPCServer->Start();
  Log().Info("started, version ", HVD_VERSION, ": ", DescribeSettings(FSettings));
}

void TServerForm::NotifyReadyOnceTried() {
  // Runs once, only after the database probe has tried at least once, and never after closing has
  // begun.
  if (readyNotified_ || FAppClose || !ops_.DatabaseCheckTried()) return;
  readyNotified_ = true;
  // The beat is set before the heartbeat starts, so Alive never compares against the initial zero
  // tick count.
  mainLoopBeat_ = std::chrono::steady_clock::now().time_since_epoch().count();
  systemd_.Ready(ops_.StatusLine(FServer->BoundPort()));
  systemd_.StartHeartbeat([this](std::chrono::steady_clock::duration within) { return Alive(within); },
                          [this] { return ops_.StatusLine(FServer->BoundPort()); });
}

bool TServerForm::Alive(std::chrono::steady_clock::duration within) {
  // mainLoopBeat_ holds steady_clock ticks since that clock's epoch and is rebuilt here into a
  // time point; both the main loop and the HTTP I/O threads must have run within `within`.
  const std::chrono::steady_clock::time_point beat{std::chrono::steady_clock::duration{mainLoopBeat_.load()}};
  return std::chrono::steady_clock::now() - beat <= within && FServer->IoThreadsResponsive(within);
}

void TServerForm::Run() {
  // Wakes at least this often, so that the watchdog sees the loop alive.
  std::chrono::steady_clock::duration beat = std::chrono::seconds(1);
  // The loop wakes at least four times per watchdog interval: with a WATCHDOG_USEC of 2 seconds
  // the beat is 500 ms, and without a watchdog it stays at 1 second.
  if (systemd_.WatchdogInterval().count() > 0) beat = std::min(beat, std::chrono::steady_clock::duration(systemd_.WatchdogInterval() / 4));
  while (!FAppClose) {
    NotifyReadyOnceTried();
    // Until then, often enough that READY follows the first check closely.
    const auto wait = readyNotified_ ? beat : std::min(beat, std::chrono::steady_clock::duration(std::chrono::milliseconds(50)));
    if (const auto command = FCommands.TakeFor(wait)) RunCommand(*command);
    mainLoopBeat_ = std::chrono::steady_clock::now().time_since_epoch().count();
  }
}

void TServerForm::RunPendingCommands() {
  mainLoopBeat_ = std::chrono::steady_clock::now().time_since_epoch().count();
  // A view may run events in the middle of Restart; commands stay queued until the restart ends,
  // though the beat above is still refreshed.
  if (FRestarting) return;
  NotifyReadyOnceTried();
  while (!FAppClose) {
    const auto command = FCommands.TryTake();
    if (!command) return;
    RunCommand(*command);
  }
}

void TServerForm::RunCommand(TAppCommand command) {
  ops_.CountCommand(command, TServerOps::TCommandSource::Local);
  try {
    switch (command) {
      // Logged by their source already; they run on the monitoring's worker.
      case TAppCommand::ReloadLCInfo:
        if (monitoring_) monitoring_->PostReload();
        break;
      case TAppCommand::Reconnect:
        if (monitoring_) monitoring_->PostReconnect();
        break;
      case TAppCommand::AppClose:
        // Close: the HTTP server stops accepting requests before anything else
        // ends; calls still waiting on the database are not waited for.
        FAppClose = true;
        // Setting FAppClose first makes Run's loop and RunPendingCommands stop once this command
        // returns.
        systemd_.Stopping();
        if (FServer) FServer->Close();
        break;
    }
  } catch (const std::exception& e) {
    // Failures are logged and swallowed, so one failing command does not end the main loop.
    Log().Error("command ", CommandName(command), " failed: ", e.what());
  }
}

void TServerForm::Restart() {
  if (FRestarting || FAppClose) return;
  if (!FServer) throw std::runtime_error("The HTTP server was never created");
  FRestarting = true;
  // The guard clears FRestarting on every exit, including a throw from Activate, so later restarts
  // and queued commands are not blocked.
  struct TRestartEnd {
    bool& flag;
    ~TRestartEnd() { flag = false; }
  } restartEnd{FRestarting};
  if (FServer->Active()) {
    FServer->TerminateSessions();
    FServer->Close();  // calls waiting on the database end in the background
  }
  FView.ShowStatus(TServerStatus::Stopped, false);
  FDBPool.Clear();
  FServer->Activate();
  ReportBoundPort();  // port 0 is chosen anew
  FView.ShowStatus(TServerStatus::Running, false);
  // The rebuild is posted only once the server is active again; a throw from Activate skips it, so
  // the old registry and thread remain.
  if (monitoring_) monitoring_->PostRebuild();
}

void TServerForm::Reconnect() {
  // Every REST call is counted here before the monitoring is asked, whether or not that call gets
  // a run of its own.
  ops_.CountCommand(TAppCommand::Reconnect, TServerOps::TCommandSource::Rest);
  if (monitoring_) monitoring_->Reconnect(LogRestCommand("Reconnect"));
}

int TServerForm::ReloadLCInfo() {
  ops_.CountCommand(TAppCommand::ReloadLCInfo, TServerOps::TCommandSource::Rest);
  if (!monitoring_) throw std::runtime_error("The LC registry does not exist");
  return monitoring_->Reload(LogRestCommand("ReloadLCInfo"));
}

std::optional<int> TServerForm::LCPlanInfo(int lcNo) {
  return monitoring_ ? monitoring_->PlanInfoOf(lcNo) : std::nullopt;
}

bool TServerForm::HttpActive() const { return FServer && FServer->Active(); }

bool TServerForm::RCThreadRunning() const { return monitoring_ && monitoring_->RCThreadRunning(); }

}  // namespace hvd
