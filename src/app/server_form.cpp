#include "app/server_form.h"

#include <chrono>
#include <functional>
#include <stdexcept>
#include <string_view>
#include <thread>

#include "app/control_channel.h"
#include "app/control_request.h"
#include "app/executable_path.h"
#include "app/port_file.h"
#include "app/ui_texts.h"
#include "http/http_server.h"
#include "monitor/lc_registry.h"
#include "monitor/rc_thread.h"
#include "support/log.h"

namespace hvd {

namespace {

// One line per run of a REST control call, however many callers joined it;
// folded, so that a flood of runs writes one line a minute with its count.
std::function<void(int)> LogRestCommand(std::string_view name) {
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
            .lcCount = [this] {
              const auto registry = Registry();
              return registry ? registry->Count() : 0;
            }}) {}

TServerForm::~TServerForm() {
  systemd_.Stopping();
  if (FServer) FServer->Deactivate();
  {
    std::lock_guard lifecycle(FLifecycleLock);
    StopRCThread();
    std::lock_guard registry(FRegistryLock);
    FLCInfoList.reset();
  }
  FIPCServer.reset();  // stops the channel first
  Log().Info("stopped");
}

void TServerForm::LoadConfiguration() {
  hvd::LoadConfiguration(FAppDir / kIniFileName, FSettings);
  FDBPool.SetCapacity(FSettings.DBPoolSize);
  FView.ShowSettings(FSettings.Language, FSettings.AppCtrlPort, FSettings.FileFound);
  FView.ShowVersion(std::string(HVD_VERSION) + kVersionSuffix);
}

void TServerForm::StartServer() {
  FServer->Activate();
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
  limits.reservedDescriptors += static_cast<std::size_t>(FSettings.DBPoolSize);  // the kept database connections
  limits.trustedProxies = FSettings.TrustedProxies;
  FServer = std::make_unique<THttpServer>(*this, static_cast<std::uint16_t>(FSettings.AppCtrlPort & 0xFFFF),
                                         limits, TRestSessionLimits{}, TWebFileRoot{FAppDir, ExecutablePath()}, &lcStatus_,
                                         TOpsOptions{.status = &ops_, .metrics = FSettings.Metrics});
  StartServer();
  {
    auto registry = std::make_shared<TLCInfoDic>(&FSettings.DB);
    lcStatus_.Reload(*registry);
    std::lock_guard lock(FRegistryLock);
    FLCInfoList = std::move(registry);
  }
  {
    std::lock_guard lifecycle(FLifecycleLock);
    StartRCThread();
  }
  FIPCServer = std::make_unique<TControlChannel>();
  FIPCServer->SetRequestHandler(
      [this](const nlohmann::json& request) { return HandleControlRequest(request, FCommands); });
  FIPCServer->SetServerName(std::string(kControlServerName));
  FIPCServer->Start();
  ops_.StartDatabaseProbe(FSettings.DB, std::chrono::seconds(FSettings.ReadyDBAge));
  Log().Info("started, version ", HVD_VERSION, ": ", DescribeSettings(FSettings));
  NotifyReady();
}

void TServerForm::NotifyReady() {
  mainLoopBeat_ = std::chrono::steady_clock::now().time_since_epoch().count();
  systemd_.Ready(ops_.StatusLine(FServer->BoundPort()));
  systemd_.StartHeartbeat([this](std::chrono::steady_clock::duration within) { return Alive(within); },
                          [this] { return ops_.StatusLine(FServer->BoundPort()); });
}

bool TServerForm::Alive(std::chrono::steady_clock::duration within) {
  const std::chrono::steady_clock::time_point beat{std::chrono::steady_clock::duration{mainLoopBeat_.load()}};
  return std::chrono::steady_clock::now() - beat <= within && FServer->IoThreadsResponsive(within);
}

void TServerForm::Run() {
  // Wakes at least this often, so that the watchdog sees the loop alive.
  std::chrono::steady_clock::duration beat = std::chrono::seconds(1);
  if (systemd_.WatchdogInterval().count() > 0) beat = std::min(beat, std::chrono::steady_clock::duration(systemd_.WatchdogInterval() / 4));
  while (!FAppClose) {
    if (const auto command = FCommands.TakeFor(beat)) RunCommand(*command);
    mainLoopBeat_ = std::chrono::steady_clock::now().time_since_epoch().count();
  }
}

void TServerForm::RunPendingCommands() {
  mainLoopBeat_ = std::chrono::steady_clock::now().time_since_epoch().count();
  if (FRestarting) return;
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
      case TAppCommand::ReloadLCInfo:
        // Logged by its source already, and a failure by the registry.
        if (const auto registry = Registry()) {
          const bool loaded = !registry->LoadData();
          ops_.CountReload(loaded);
          if (loaded) lcStatus_.Reload(*registry);
        }
        break;
      case TAppCommand::Reconnect:
        FReconnectRun.Run([this] { ReconnectNow(); });
        break;
      case TAppCommand::AppClose:
        // Close: the HTTP server stops accepting requests before anything else ends.
        FAppClose = true;
        systemd_.Stopping();
        if (FServer) FServer->Deactivate();
        break;
    }
  } catch (const std::exception& e) {
    Log().Error("command ", CommandName(command), " failed: ", e.what());
  }
}

void TServerForm::Restart() {
  if (FRestarting || FAppClose) return;
  if (!FServer) throw std::runtime_error("The HTTP server was never created");
  FRestarting = true;
  struct TRestartEnd {
    bool& flag;
    ~TRestartEnd() { flag = false; }
  } restartEnd{FRestarting};
  // The HTTP steps run outside FLifecycleLock: Deactivate waits for requests in
  // dispatch, and a REST Reconnect among them may be waiting for that lock.
  // Restart runs on the main thread only, so it never meets itself here.
  if (FServer->Active()) {
    FServer->TerminateSessions();
    FServer->Deactivate();
  }
  FView.ShowStatus(TServerStatus::Stopped, false);
  FDBPool.Clear();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  FServer->Activate();
  ReportBoundPort();  // port 0 is chosen anew
  FView.ShowStatus(TServerStatus::Running, false);
  std::lock_guard lifecycle(FLifecycleLock);
  StopRCThread();
  auto registry = std::make_shared<TLCInfoDic>(&FSettings.DB);
  lcStatus_.Reload(*registry);
  {
    std::lock_guard lock(FRegistryLock);
    FLCInfoList = std::move(registry);
  }
  StartRCThread();
}

void TServerForm::Reconnect() {
  ops_.CountCommand(TAppCommand::Reconnect, TServerOps::TCommandSource::Rest);
  FReconnectRun.Run([this] { ReconnectNow(); }, LogRestCommand("Reconnect"));
}

void TServerForm::ReconnectNow() {
  std::lock_guard lifecycle(FLifecycleLock);
  StopRCThread();  // first: the running thread reads its own copy, never FSettings.RCInfo
  ReloadRCSettings(FAppDir / kIniFileName, FSettings.RCInfo);
  FDBPool.Clear();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  StartRCThread();
}

int TServerForm::ReloadLCInfo() {
  ops_.CountCommand(TAppCommand::ReloadLCInfo, TServerOps::TCommandSource::Rest);
  return FReloadRun.Run(
      [this] {
        auto registry = Registry();
        if (!registry) throw std::runtime_error("The LC registry does not exist");
        const auto failure = registry->LoadData();
        ops_.CountReload(!failure);
        if (failure) throw std::runtime_error(*failure);
        lcStatus_.Reload(*registry);
        return registry->Count();
      },
      LogRestCommand("ReloadLCInfo"));
}

std::optional<int> TServerForm::LCPlanInfo(int lcNo) {
  auto registry = Registry();
  if (!registry) return std::nullopt;
  return registry->PlanInfoOf(lcNo);
}

bool TServerForm::HttpActive() const { return FServer && FServer->Active(); }

bool TServerForm::RCThreadRunning() const {
  std::lock_guard lifecycle(FLifecycleLock);
  return FRCThread != nullptr;
}

std::shared_ptr<TLCInfoDic> TServerForm::Registry() const {
  std::lock_guard lock(FRegistryLock);
  return FLCInfoList;
}

void TServerForm::StartRCThread() {
  auto registry = Registry();
  if (!registry) return;
  lcStatus_.SetRCConfigured(!FSettings.RCInfo.Host.empty(), *registry);
  if (FSettings.RCInfo.Host.empty()) return;
  ops_.RC().Restarted();
  FRCThread = std::make_unique<TRCThread>(&FSettings.RCInfo, registry.get(), &lcStatus_, &ops_.RC());
}

void TServerForm::StopRCThread() {
  if (!FRCThread) return;
  FRCThread->Terminate();
  FRCThread->WaitFor();
  FRCThread.reset();
}

}  // namespace hvd
