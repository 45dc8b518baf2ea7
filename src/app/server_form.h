// TServerForm: the owner of every long-lived part of the server and of their
// lifecycle. Start-up (Create) reads the configuration, activates the HTTP
// server, loads the LC registry, starts the RC monitoring thread when an RC
// host is configured and starts the local control channel, in that order. The
// main thread then runs control commands from the queue, in the headless
// program's loop (Run) or from the desktop's event loop (RunPendingCommands),
// until the close command; the destructor shuts everything down again in its
// order. What the user sees goes to a TServerView.
//
// Threads: the main thread runs Create, Run or RunPendingCommands (and with
// them the three commands), Restart and the destructor. HTTP threads call the
// TServiceHost members (DB, LCPlanInfo, ReloadLCInfo, Reconnect). The RC
// thread writes the registry's records (inside the registry's own lock).
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "app/command_queue.h"
#include "app/configuration.h"
#include "app/joined_run.h"
#include "app/server_ops.h"
#include "app/systemd_notifier.h"
#include "app/server_view.h"
#include "monitor/lc_status_board.h"
#include "services/service_host.h"

namespace hvd {

class THttpServer;
class TLCInfoDic;
class TRCThread;
class TControlChannel;

class TServerForm : public TServiceHost {
 public:
  // `appDir` is the executable's folder, where Velmora.ini is read from.
  // `view` must outlive the form.
  TServerForm(std::filesystem::path appDir, TServerView& view);
  // Shutdown: stops the RC thread, frees the registry, stops the control channel.
  ~TServerForm() override;
  TServerForm(const TServerForm&) = delete;
  TServerForm& operator=(const TServerForm&) = delete;

  // Start-up in its order. A failure stops it at that step and is thrown; what
  // was created before the failure stays (the destructor frees it).
  void Create();

  // Main thread: waits for queued commands and carries them out one at a time,
  // in order, until the close command (see Closing); then Run returns.
  void Run();

  // Main thread, from an event loop: carries out the commands queued so far,
  // one at a time, stopping after the close command. Does nothing while a
  // restart is in progress: the commands wait in the queue for its end.
  void RunPendingCommands();

  // True once the close command has run: the HTTP server is deactivated and
  // the program is to end (the destructor then shuts down the rest).
  bool Closing() const { return FAppClose; }

  // Restart of the services: stop and reactivate the HTTP server (ending every
  // REST session), then rebuild the registry and the RC thread. The view shows
  // the stopped status while the server is down and the running status once it
  // is active again. Throws when the server cannot be activated again (the
  // stopped status, the old registry and the old thread then stay). A restart
  // asked for while one is in progress is ignored.
  void Restart();

  // The queue that the control channel and the signals post to.
  TCommandQueue& Commands() { return FCommands; }

  bool HttpActive() const;
  // Test only: the HTTP server (null before Create).
  THttpServer* TEST_HttpServer() { return FServer.get(); }
  bool RCThreadRunning() const;

  // TServiceHost. ReloadLCInfo and Reconnect may be called by many threads at
  // once (a REST flood): a call that arrives while one is running joins it and
  // returns with it, so a flood costs one run and holds no caller longer; the
  // log has one line per run. ReloadLCInfo throws the registry's failure.
  const TDBInfo& DB() const override { return FSettings.DB; }
  TDBPool& DBPool() override { return FDBPool; }
  std::optional<int> LCPlanInfo(int lcNo) override;
  int ReloadLCInfo() override;
  void Reconnect() override;

 private:
  void LoadConfiguration();
  void StartServer();
  void ReportBoundPort();  // to HALVARD_PORT_FILE, when set
  std::shared_ptr<TLCInfoDic> Registry() const;
  void StartRCThread();  // caller holds FLifecycleLock
  void StopRCThread();   // caller holds FLifecycleLock
  void RunCommand(TAppCommand command);
  void ReconnectNow();  // Reconnect's one real run
  // Start-up is done: systemd hears READY=1 and, if it asked, the heartbeat starts.
  void NotifyReady();
  // For the watchdog: the HTTP I/O threads and the main loop have each run within `within`.
  bool Alive(std::chrono::steady_clock::duration within);

  const std::filesystem::path FAppDir;
  TServerView& FView;
  TSettings FSettings;  // FAppCtrlPort, FDB, FRCInfo and the language, from Velmora.ini
  bool FAppClose = false;
  bool FRestarting = false;  // main thread only: a view may run events in the middle of Restart
  // Database connections of the REST operations (capacity DB_POOL_SIZE);
  // declared before FServer, so that it outlives every request. It locks for
  // itself; Reconnect and Restart empty it.
  TDBPool FDBPool;
  // The LCs' live status as the map shows it; declared before FServer and
  // outliving the RC thread, both of which it serves. It locks for itself.
  TLCStatusBoard lcStatus_;
  // Readiness, the application's metrics and the RC's counters; declared
  // before FServer and the RC thread, which use it.
  TServerOps ops_;
  TSystemdNotifier systemd_;
  // When the main loop last went round (steady clock ticks); the watchdog reads it.
  std::atomic<std::chrono::steady_clock::rep> mainLoopBeat_{0};
  std::unique_ptr<THttpServer> FServer;
  std::unique_ptr<TControlChannel> FIPCServer;
  TCommandQueue FCommands;
  TJoinedRun<int> FReloadRun;      // ReloadLCInfo in progress, shared by the callers that join it
  TJoinedRun<void> FReconnectRun;  // Reconnect in progress, likewise

  // Serialises Reconnect, Restart and shutdown (each replaces the RC thread, and
  // Restart and shutdown free the registry): they never interleave.
  mutable std::mutex FLifecycleLock;
  std::unique_ptr<TRCThread> FRCThread;  // guarded by FLifecycleLock

  // Guards the FLCInfoList pointer only; the registry guards its own contents.
  // Readers copy the pointer, so a registry that Restart replaces lives on
  // until the last reader lets go of it.
  mutable std::mutex FRegistryLock;
  std::shared_ptr<TLCInfoDic> FLCInfoList;
};

}  // namespace hvd
