/*
 * Runs the server's lifecycle. Create loads the settings, derives the HTTP limits from them and
 * restores the kept alarm acknowledgements. It then builds the monitoring and the HTTP server,
 * activates the server, and starts the monitoring, the control channel and the database probe, in
 * that order. The main thread then takes commands from the queue in Run or RunPendingCommands and
 * carries each out in RunCommand: reload and reconnect are only posted to the monitoring's worker,
 * while close sets closing_ and closes the HTTP server. closing_, restarting_, readyNotified_ and
 * shutDown_ belong to the main thread. mainLoopBeat_ is atomic because the watchdog reads it from
 * elsewhere.
 */
#include "app/application.h"

#include <functional>
#include <stdexcept>
#include <string_view>

#include "app/alarm_ack_file.h"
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
  // The lambda keeps the string_view, not a copy of the text, so `name` must outlive it; every
  // caller here passes a string literal.
  return [name](int callers) {
    // `callers` counts the REST calls that shared one run: 1 means nobody joined, while 5 logs
    // "one run for 5 callers".
    if (callers == 1)
      Log().Folded(TLogLevel::Info, "command ", name, " from REST");
    else
      Log().Folded(TLogLevel::Info, "command ", name, " from REST: one run for ", callers,
                   " callers");
  };
}

}  // namespace

TApplication::TApplication(std::filesystem::path appDir, TServerView& view,
                           TProcessEnvironment environment)
    : appDir_(std::move(appDir)),
      environment_(std::move(environment)),
      view_(view),
      ops_({.pool = dbPool_,
            .sharedAnswers = SharedAnswers(),
            .board = lcStatus_,
            .rcConfigured =
                [this] {
                  // Before Create has made the monitoring, this falls back to whether the settings
                  // name an RC host. These lambdas read monitoring_ only when ops_ calls them, so
                  // capturing `this` before monitoring_ exists is enough.
                  return monitoring_ ? monitoring_->RCConfigured() : !settings_.RCInfo.Host.empty();
                },
            .rcMonitored = [this] { return monitoring_ && monitoring_->RCThreadRunning(); },
            .registryLoaded = [this] { return monitoring_ && monitoring_->RegistryLoaded(); },
            .lcCount = [this] { return monitoring_ ? monitoring_->LCCount() : 0; }}),
      systemd_(environment_.systemd) {}

TApplication::~TApplication() {
  // systemd hears of the stop first. Then the HTTP server stops taking requests before the
  // monitoring and the channel it may use are destroyed.
  systemd_.Stopping();
  if (server_) server_->Deactivate();
  ShutDownAllButHttp();
}

void TApplication::ShutDownAllButHttp() {
  // Both the destructor and ShutDownForExit reach this, so the flag keeps the second call from
  // logging "stopped" again.
  if (shutDown_) return;
  shutDown_ = true;
  monitoring_.reset();      // stops the RC thread; a reload waiting on the database is abandoned
  controlChannel_.reset();  // stops the channel first
  Log().Info("stopped");
}

bool TApplication::ShutDownForExit() {
  // Without a server there can be no calls in dispatch.
  const std::size_t calls = server_ ? server_->CallsInDispatch() : 0;
  // A database check left running uses the database client, whose static
  // state a normal end would destroy under it.
  const bool checkLeft = ops_.StopDatabaseProbe();
  // Nothing would outlive a normal end, so false lets the destructor shut down in its usual order.
  if (calls == 0 && !checkLeft) return false;
  // Close, as the close command uses, so that the waiting calls are not waited for; the caller
  // then ends the process.
  if (server_) server_->Close();
  if (calls > 0)
    Log().Warning("closing with ", calls, " REST calls still waiting; their answers are abandoned");
  ShutDownAllButHttp();
  return true;
}

void TApplication::LoadConfiguration() {
  // The ini file is read from the executable's folder; a TConfigurationError leaves Create at this
  // step.
  hvd::LoadConfiguration(appDir_ / kIniFileName, environment_, settings_);
  // The pool capacity and the reuse times are set before the server exists, so its first request
  // already sees them.
  dbPool_.SetCapacity(settings_.DBPoolSize);
  SharedAnswers().SetReuseTimes(settings_.AnswerReuse);
  view_.ShowSettings(settings_.Language, settings_.AppCtrlPort, settings_.FileFound);
  view_.ShowVersion(std::string(HVD_VERSION) + kVersionSuffix);
}

void TApplication::StartServer() {
  server_->Activate();
  // The port file is written only after activation, because with APP_CTRL_PORT=0 the port is known
  // only once it is bound.
  ReportBoundPort();
  view_.ShowStatus(TServerStatus::Running, true);
}

void TApplication::ReportBoundPort() {
  const auto& portFile = settings_.Environment.portFile;
  // Without HALVARD_PORT_FILE nothing is written or logged.
  if (!portFile) return;
  WritePortFile(*portFile, server_->BoundPort());
  Log().Info("HTTP port ", server_->BoundPort(), " written to ", portFile->string());
}

void TApplication::Create() {
  // Cleared again, so that a Create after an earlier close starts with an open loop.
  closing_ = false;
  LoadConfiguration();
  THttpServerLimits limits;
  limits.reservedDescriptors +=
      static_cast<std::size_t>(settings_.DBPoolSize);  // the kept database connections
  limits.trustedProxies = settings_.TrustedProxies;
  const auto share = [](std::int32_t configured) {
    // 0 means the share that follows the bound, e.g. MAX_CLIENT_CONNECTIONS=0 gives
    // kShareOfTheBound and 8 gives 8.
    return configured == 0 ? kShareOfTheBound : static_cast<std::size_t>(configured);
  };
  limits.clientConnections = share(settings_.MaxClientConnections);
  limits.clientStreams = share(settings_.MaxClientStreams);
  limits.minSendRate = static_cast<std::uint64_t>(settings_.MinSendRate);
  // The cast comes before the multiplication, so it is done in size_t: 2 MB gives 2097152 bytes,
  // and 0 stays 0.
  limits.answerBudget = static_cast<std::size_t>(settings_.AnswerBudgetMB) * 1024 * 1024;
  // Runs before the monitoring and the server exist, so the board holds the earlier
  // acknowledgements before any status reaches it.
  KeepAlarmAcks();
  monitoring_ = std::make_unique<TMonitoring>(
      settings_.DB, settings_.RCInfo,
      [iniFile = appDir_ / kIniFileName](TRCInfo rc) {
        // On each reconnect the monitoring gets the RC keys re-read from the ini file. A missing
        // file returns `rc` unchanged.
        ReloadRCSettings(iniFile, rc);
        return rc;
      },
      dbPool_, lcStatus_, TMonitoringCounters{.rc = &ops_.RC(), .reloaded = [this](bool loaded) {
                                                // Each registry reload, whether it loaded or not, is
                                                // counted in ops_.
                                                ops_.CountReload(loaded);
                                              }});
  server_ = std::make_unique<THttpServer>(
      *this, static_cast<std::uint16_t>(settings_.AppCtrlPort), limits, TRestSessionLimits{},
      TWebFileRoot{appDir_, ExecutablePath()}, &lcStatus_,
      TOpsOptions{.status = &ops_, .metrics = settings_.Metrics});
  // The map hears whether the database answers as the readiness check does.
  ops_.CreateDatabaseProbe(settings_.DB, std::chrono::seconds(settings_.ReadyDBAge),
                           [this](bool answered, const std::string& failure) {
                             // The probe's answer goes straight to the board, so the map and
                             // /ready agree on the database.
                             lcStatus_.SetDatabaseState(answered, failure);
                           });
  // The server is active before the monitoring starts, because the monitoring's results reach
  // clients only through it.
  StartServer();
  monitoring_->Start();
  controlChannel_ = std::make_unique<TControlChannel>();
  controlChannel_->SetRequestHandler(
      [this](const nlohmann::json& request) { return HandleControlRequest(request, commands_); });
  controlChannel_->SetSocketPath(ControlSocketPath(environment_.runtimeDir, kControlServerName));
  controlChannel_->Start();
  // The probe starts last. READY=1 waits for its first try, in NotifyReadyOnceTried.
  ops_.StartDatabaseProbe();
  Log().Info("started, version ", HVD_VERSION, ": ", DescribeSettings(settings_));
}

void TApplication::KeepAlarmAcks() {
  std::filesystem::path file;
  try {
    file = AlarmAckFile(environment_.stateDir, environment_.runtimeDir);
  } catch (const std::exception& e) {
    Log().Error("alarm acknowledgements are not kept over a restart: ", e.what());
    return;
  }
  // The board receives what the earlier run kept, plus a writer that replaces the file on each
  // change; the lambda holds its own copy of the path.
  lcStatus_.KeepAcks(ReadAlarmAcks(file),
                     [file](const std::string& text) { WriteAlarmAcks(file, text); });
}

void TApplication::NotifyReadyOnceTried() {
  // This runs at most once, not after the close, and not before the probe has tried the database
  // once.
  if (readyNotified_ || closing_ || !ops_.DatabaseCheckTried()) return;
  readyNotified_ = true;
  // The beat is refreshed just before the heartbeat starts, so its first Alive check does not see
  // an old or zero beat.
  mainLoopBeat_ = std::chrono::steady_clock::now().time_since_epoch().count();
  systemd_.Ready(ops_.StatusLine(server_->BoundPort()));
  systemd_.StartHeartbeat(
      [this](std::chrono::steady_clock::duration within) { return Alive(within); },
      [this] { return ops_.StatusLine(server_->BoundPort()); });
}

bool TApplication::Alive(std::chrono::steady_clock::duration within) {
  const std::chrono::steady_clock::time_point beat{
      std::chrono::steady_clock::duration{mainLoopBeat_.load()}};
  // Both conditions must hold. With `within` of 5 s and the last beat 7 s ago, this is false
  // whatever the I/O threads do.
  return std::chrono::steady_clock::now() - beat <= within && server_->IoThreadsResponsive(within);
}

void TApplication::Run() {
  // Wakes at least this often, so that the watchdog sees the loop alive.
  std::chrono::steady_clock::duration beat = std::chrono::seconds(1);
  // This takes a quarter of the watchdog interval when that is shorter. A 20 s interval gives 5 s,
  // so 1 s stays; a 2 s interval gives 500 ms.
  if (systemd_.WatchdogInterval().count() > 0)
    beat = std::min(beat, std::chrono::steady_clock::duration(systemd_.WatchdogInterval() / 4));
  // Only AppClose in RunCommand sets closing_, so the loop ends after that command.
  while (!closing_) {
    NotifyReadyOnceTried();
    // Until then, often enough that READY follows the first check closely.
    const auto wait =
        readyNotified_
            ? beat
            : std::min(beat, std::chrono::steady_clock::duration(std::chrono::milliseconds(50)));
    // The beat is taken after the command, so one that runs long holds the beat back and the
    // watchdog can notice.
    if (const auto command = commands_.TakeFor(wait)) RunCommand(*command);
    mainLoopBeat_ = std::chrono::steady_clock::now().time_since_epoch().count();
  }
}

void TApplication::RunPendingCommands() {
  // The beat is refreshed even during a restart, because the event loop is still turning.
  mainLoopBeat_ = std::chrono::steady_clock::now().time_since_epoch().count();
  // A view may run events in the middle of Restart; the commands stay queued until it ends.
  if (restarting_) return;
  NotifyReadyOnceTried();
  // Once a close has run, later commands are left in the queue.
  while (!closing_) {
    const auto command = commands_.TryTake();
    if (!command) return;
    RunCommand(*command);
  }
}

void TApplication::RunCommand(TAppCommand command) {
  // Every command taken here counts as Local, whether it came from the control channel or a
  // signal.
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
        closing_ = true;
        // systemd hears of the stop before the server closes; the rest waits for the destructor or
        // ShutDownForExit.
        systemd_.Stopping();
        if (server_) server_->Close();
        break;
    }
  } catch (const std::exception& e) {
    // A failing command is only logged, and the loop goes on with the next.
    Log().Error("command ", CommandName(command), " failed: ", e.what());
  }
}

void TApplication::Restart() {
  // A restart asked for after the close is ignored like a nested one.
  if (restarting_ || closing_) return;
  if (!server_) throw std::runtime_error("The HTTP server was never created");
  restarting_ = true;
  // Clears restarting_ on every way out, including an Activate that throws.
  struct TRestartEnd {
    bool& flag;
    ~TRestartEnd() { flag = false; }
  } restartEnd{restarting_};
  // A server that is not active, for instance after a failed activation, is only activated again.
  if (server_->Active()) {
    server_->TerminateSessions();
    server_->Close();  // calls waiting on the database end in the background
  }
  view_.ShowStatus(TServerStatus::Stopped, false);
  // The pool is emptied, so the REST operations open new connections after the restart.
  dbPool_.Clear();
  // If this throws, the stopped status stays and no rebuild is posted.
  server_->Activate();
  ReportBoundPort();  // port 0 is chosen anew
  view_.ShowStatus(TServerStatus::Running, false);
  // The rebuild runs on the worker, and the main thread does not wait for it.
  if (monitoring_) monitoring_->PostRebuild();
}

void TApplication::Reconnect() {
  // Counted as Rest, unlike RunCommand's Local count, then passed on to the monitoring, which
  // joins concurrent callers.
  ops_.CountCommand(TAppCommand::Reconnect, TServerOps::TCommandSource::Rest);
  if (monitoring_) monitoring_->Reconnect(LogRestCommand("Reconnect"));
}

int TApplication::ReloadLCInfo() {
  ops_.CountCommand(TAppCommand::ReloadLCInfo, TServerOps::TCommandSource::Rest);
  // Before Create there is no registry to reload.
  if (!monitoring_) throw std::runtime_error("The LC registry does not exist");
  return monitoring_->Reload(LogRestCommand("ReloadLCInfo"));
}

std::optional<int> TApplication::LCPlanInfo(int lcNo) {
  // Before Create no LC has a plan.
  return monitoring_ ? monitoring_->PlanInfoOf(lcNo) : std::nullopt;
}

bool TApplication::TEST_HttpActive() const { return server_ && server_->Active(); }

bool TApplication::TEST_RCThreadRunning() const {
  return monitoring_ && monitoring_->RCThreadRunning();
}

std::uint64_t TApplication::TEST_RCThreadsStarted() const {
  return monitoring_ ? monitoring_->TEST_RCThreadsStarted() : 0;
}

}  // namespace hvd
