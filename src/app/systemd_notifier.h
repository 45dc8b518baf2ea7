// TSystemdNotifier: tells systemd how the service stands when systemd started
// it with a notify socket (NOTIFY_SOCKET; Type=notify): READY=1 once it
// serves, STATUS= lines, STOPPING=1 as it closes, and, when the unit sets
// WatchdogSec=, a WATCHDOG=1 heartbeat sent only while the server is alive.
// Without a notify socket every call does nothing.
//
// Threads: the owner (main thread) calls everything; the heartbeat runs on a
// thread of its own between StartHeartbeat and StopHeartbeat (or the end).
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <thread>

#include "app/process_environment.h"
#include "support/thread_safety.h"

namespace hvd {

class TSystemdNotifier {
 public:
  explicit TSystemdNotifier(TSystemdChannel channel = {});
  // Stops the heartbeat.
  ~TSystemdNotifier();
  TSystemdNotifier(const TSystemdNotifier&) = delete;
  TSystemdNotifier& operator=(const TSystemdNotifier&) = delete;

  // The watchdog interval systemd asked for; zero when it asked for none.
  std::chrono::microseconds WatchdogInterval() const { return channel_.watchdog; }

  void Ready(std::string_view status);
  // Once; the later calls do nothing.
  void Stopping();

  // Every `tick` (half the watchdog interval when there is one): sends
  // WATCHDOG=1 when `alive()` says so, and STATUS= when `status()` changed.
  // `alive` is given the time a part may have been silent and still count as alive.
  void StartHeartbeat(std::function<bool(std::chrono::steady_clock::duration)> alive,
                      std::function<std::string()> status);
  void StopHeartbeat() EXCLUDES(mutex_);

  // Test only: heartbeats withheld so far because a part was not alive.
  std::uint64_t TEST_BeatsWithheld() const { return beatsWithheld_; }

 private:
  void Send(const std::string& state);
  void Beat(const std::function<bool(std::chrono::steady_clock::duration)>& alive,
            const std::function<std::string()>& status) EXCLUDES(mutex_);

  const TSystemdChannel channel_;
  std::atomic<std::uint64_t> beatsWithheld_{0};
  bool stoppingSent_ = false;  // the owner's
  std::string lastStatus_;     // the heartbeat thread's (or the owner's before it starts)
  std::thread heartbeat_;

  Mutex mutex_;
  CondVar wake_;
  bool stopping_ GUARDED_BY(mutex_) = false;
};

}  // namespace hvd
