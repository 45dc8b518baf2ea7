// The main thread's command queue: the headless stand-in for the window
// message loop. Any thread may post; only the main thread takes, one command
// at a time, in the order posted, except that the close command goes ahead of
// everything waiting and a command never waits in the queue twice: a flood of
// reload and reconnect commands neither delays the close nor runs more than
// once after the flood.
#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <optional>

#include "support/thread_safety.h"

namespace hvd {

// The three control commands. Other local programs send them by name over the
// control channel or as signals (SIGHUP, SIGUSR1, SIGTERM or SIGINT).
enum class TAppCommand { ReloadLCInfo, Reconnect, AppClose };

class TCommandQueue {
 public:
  // Safe from any thread; returns at once. A command that is already waiting
  // (not yet taken) is not queued again; AppClose goes to the front.
  void Post(TAppCommand command) EXCLUDES(mutex_);
  // Test only: waits for the next command.
  TAppCommand TEST_Take() EXCLUDES(mutex_);
  // Main thread: waits at most `timeout` for the next command.
  std::optional<TAppCommand> TakeFor(std::chrono::steady_clock::duration timeout) EXCLUDES(mutex_);
  // Main thread: the next command if one is waiting.
  std::optional<TAppCommand> TryTake() EXCLUDES(mutex_);

  // `posted` is called after every Post, on the posting thread, with the
  // queue's lock held: it must only wake the main thread (an event loop that
  // then takes the commands), never post or take. An empty function removes
  // it; once that call returns, `posted` is no longer running.
  void SetPostedHook(std::function<void()> posted) EXCLUDES(mutex_);

 private:
  Mutex mutex_;
  std::function<void()> posted_hook_ GUARDED_BY(mutex_);
  CondVar posted_;
  std::deque<TAppCommand> commands_ GUARDED_BY(mutex_);
};

}  // namespace hvd
