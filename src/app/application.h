// TApplication: the owner of every long-lived part of the server and of their
// lifecycle. Start-up (Create) reads the configuration, activates the HTTP
// server, loads the LC registry and starts the RC monitoring (TMonitoring)
// and starts the local control channel, in that order. The main thread then
// runs control commands from the queue, in the headless program's loop (Run)
// or from the desktop's event loop (RunPendingCommands), until the close
// command; the destructor shuts everything down again in its order. What the
// user sees goes to a TServerView.
//
// Threads: the main thread runs Create, Run or RunPendingCommands (and with
// them the three commands), Restart and the destructor; it never waits on the
// database or the RC: reload, reconnect and the restart's rebuild run on the
// monitoring's worker. HTTP threads call the TServiceHost members.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "app/command_queue.h"
#include "app/configuration.h"
#include "app/server_ops.h"
#include "app/server_view.h"
#include "app/systemd_notifier.h"
#include "monitor/lc_status_board.h"
#include "services/server_methods.h"
#include "services/service_host.h"

namespace hvd {

class THttpServer;
class TControlChannel;
class TMonitoring;

class TApplication : public TServiceHost {
 public:
  // `appDir` is the executable's folder, where Velmora.ini is read from;
  // `environment` what the process was started with. `view` must outlive the
  // application.
  TApplication(std::filesystem::path appDir, TServerView& view, TProcessEnvironment environment);
  // Shutdown: stops the HTTP server (waiting for REST calls still running),
  // stops the monitoring and the control channel.
  ~TApplication() override;
  TApplication(const TApplication&) = delete;
  TApplication& operator=(const TApplication&) = delete;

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
  // systemd has been told READY=1 (when it listens), which waits for the first database check.
  bool ReadyNotified() const { return readyNotified_; }

  // True once the close command has run: the HTTP server is deactivated and
  // the program is to end (the destructor then shuts down the rest).
  bool Closing() const { return closing_; }

  // Restart of the services: stop and reactivate the HTTP server (ending every
  // REST session), then have the registry and the RC thread rebuilt on the
  // monitoring's worker. The view shows
  // the stopped status while the server is down and the running status once it
  // is active again. Throws when the server cannot be activated again (the
  // stopped status, the old registry and the old thread then stay). A restart
  // asked for while one is in progress is ignored.
  void Restart();

  // The end of a program after the close, which must not wait for REST calls
  // or a readiness check still waiting on the database (up to their read
  // time-out, longer than a service manager's stop time-out). With none
  // running: false, and the destructor shuts down as usual. Otherwise shuts
  // down everything but those and returns true: the program then ends its
  // process at once, without destroying the application, and they end with
  // the process.
  bool ShutDownForExit();

  // The queue that the control channel and the signals post to.
  TCommandQueue& Commands() { return commands_; }

  bool TEST_HttpActive() const;
  // Test only: the HTTP server (null before Create).
  THttpServer* TEST_HttpServer() { return server_.get(); }
  bool TEST_RCThreadRunning() const;
  std::uint64_t TEST_RCThreadsStarted() const;
  // Test only: the notices to systemd.
  const TSystemdNotifier& TEST_Systemd() const { return systemd_; }

  // TServiceHost. ReloadLCInfo and Reconnect may be called by many threads at
  // once (a REST flood): a call that arrives while one is running joins it and
  // returns with it (see TMonitoring), so a flood costs one run and holds no
  // caller longer; the log has one line per run. ReloadLCInfo throws the
  // registry's failure.
  const TDBInfo& DB() const override { return settings_.DB; }
  TDBPool& DBPool() override { return dbPool_; }
  std::optional<int> LCPlanInfo(int lcNo) override;
  int ReloadLCInfo() override;
  void Reconnect() override;

 private:
  void LoadConfiguration();
  void StartServer();
  void ReportBoundPort();  // to the port file, when one is named
  // The acknowledgements of alarms kept by an earlier run, and their file from now on.
  void KeepAlarmAcks();
  void RunCommand(TAppCommand command);
  void ShutDownAllButHttp();  // the monitoring and the control channel; once
  // Once the database has been tried after start-up: systemd hears READY=1
  // and, if it asked, the heartbeat starts. Called from the main loop, which
  // must stay free for a close while a database does not answer.
  void NotifyReadyOnceTried();
  // For the watchdog: the HTTP I/O threads and the main loop have each run within `within`.
  bool Alive(std::chrono::steady_clock::duration within);

  const std::filesystem::path appDir_;
  const TProcessEnvironment environment_;
  TServerView& view_;
  TSettings settings_;  // from Velmora.ini and environment_
  bool closing_ = false;
  bool shutDown_ = false;       // main thread only
  bool restarting_ = false;     // main thread only: a view may run events in the middle of Restart
  bool readyNotified_ = false;  // main thread only
  // Database connections of the REST operations (capacity DB_POOL_SIZE);
  // declared before server_, so that it outlives every request. It locks for
  // itself; Reconnect and Restart empty it.
  TDBPool dbPool_{0, TServerMethods::Names()};
  // The LCs' live status as the map shows it; declared before server_ and
  // outliving the RC thread, both of which it serves. It locks for itself.
  TLCStatusBoard lcStatus_;
  // Readiness, the application's metrics and the RC's counters; declared
  // before the monitoring and server_, which use it.
  TServerOps ops_;
  TSystemdNotifier systemd_;
  // When the main loop last went round (steady clock ticks); the watchdog reads it.
  std::atomic<std::chrono::steady_clock::rep> mainLoopBeat_{0};
  // Declared after the pool and the board, which it uses, and before the
  // server, whose requests use it; created before the server is activated.
  std::unique_ptr<TMonitoring> monitoring_;
  std::unique_ptr<THttpServer> server_;
  std::unique_ptr<TControlChannel> controlChannel_;
  TCommandQueue commands_;
};

}  // namespace hvd
