// Signals as control commands: other local programs reach the main thread's
// queue with SIGHUP (1225, reload the LC registry), SIGUSR1 (1226, reconnect to
// the RC) and SIGTERM or SIGINT (1227, close). None of them ends the process
// directly: each becomes a command that the main thread carries out in order
// (the close ahead of anything still waiting, see TCommandQueue).
#pragma once

#include <atomic>
#include <thread>

#include "app/command_queue.h"

namespace hvd {

class TSignalCommands {
 public:
  // Blocks the four signals in the calling thread; call it in main before any
  // other thread starts, so that every thread inherits the mask.
  static void BlockSignals();

  // Starts the signal thread, which posts each signal's command to `commands`;
  // throws std::runtime_error when it cannot be started.
  explicit TSignalCommands(TCommandQueue& commands);
  ~TSignalCommands();  // stops and joins the signal thread
  TSignalCommands(const TSignalCommands&) = delete;
  TSignalCommands& operator=(const TSignalCommands&) = delete;

 private:
  void Loop() noexcept;  // a failure is logged, and the thread goes on
  void TakeSignal();      // waits up to 100 ms for one signal and posts its command

  TCommandQueue& commands_;
  std::atomic<bool> stop_{false};
  // Signal thread: waits for the blocked signals in 100 ms slices and posts commands.
  std::thread thread_;
};

}  // namespace hvd
