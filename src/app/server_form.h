// TServerForm: the owner of every long-lived part of the server and of their
// lifecycle. Start-up (Create) reads the configuration, activates the HTTP
// server, loads the LC registry, starts the RC monitoring thread when an RC
// host is configured and starts the local control channel, in that order. The
// main thread then runs control commands from the queue (Run) until the close
// command; the destructor shuts everything down again in its order.
//
// Threads: the main thread runs Create, Run (and with it the three commands),
// Restart and the destructor. HTTP threads call the TServiceHost members
// (DB, LCPlanInfo, ReloadLCInfo, Reconnect). The RC thread writes the snapshot
// buffer and the registry's records (inside the registry's own lock).
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "app/command_queue.h"
#include "app/configuration.h"
#include "services/service_host.h"

namespace hvd {

class THttpServer;
class TLCInfoDic;
class TRCThread;
class TControlChannel;
struct TVelmoraState;

class TServerForm : public TServiceHost {
 public:
  // `appDir` is the executable's folder, where Velmora.ini is read from.
  explicit TServerForm(std::filesystem::path appDir);
  // Shutdown: stops the RC thread, frees the registry, stops the control channel.
  ~TServerForm() override;
  TServerForm(const TServerForm&) = delete;
  TServerForm& operator=(const TServerForm&) = delete;

  // Start-up in its order. A failure stops it at that step and is thrown; what
  // was created before the failure stays (the destructor frees it).
  void Create();

  // Main thread: carries out queued commands one at a time, in order, until the
  // close command; then the HTTP server is deactivated and Run returns.
  void Run();

  // Restart of the services: stop and reactivate the HTTP server (ending every
  // REST session), then rebuild the registry and the RC thread. Throws when the
  // server cannot be activated again (the old registry and thread then stay).
  void Restart();

  // The queue that the control channel and the signals post to.
  TCommandQueue& Commands() { return FCommands; }

  std::int32_t Port() const { return FSettings.AppCtrlPort; }
  const TRCInfo& RCInfo() const { return FSettings.RCInfo; }
  const std::string& Language() const { return FSettings.Language; }
  bool HttpActive() const;
  bool RCThreadRunning() const;

  // TServiceHost
  const TDBInfo& DB() const override { return FSettings.DB; }
  std::optional<int> LCPlanInfo(int lcNo) override;
  int ReloadLCInfo() override;
  void Reconnect() override;

 private:
  void LoadConfiguration();
  void StartServer();
  std::shared_ptr<TLCInfoDic> Registry() const;
  void StartRCThread();  // caller holds FLifecycleLock
  void StopRCThread();   // caller holds FLifecycleLock
  std::string StatusLine(bool running) const;

  const std::filesystem::path FAppDir;
  TSettings FSettings;  // FAppCtrlPort, FDB, FRCInfo and the language, from Velmora.ini
  bool FAppClose = false;
  std::unique_ptr<THttpServer> FServer;
  // The shared RC snapshot buffer: zero at start, written only by the RC thread.
  std::unique_ptr<TVelmoraState> FVelmoraState;
  std::unique_ptr<TControlChannel> FIPCServer;
  TCommandQueue FCommands;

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
