/*
 * Turns process signals into application commands on a thread of their own. BlockSignals masks the
 * four signals early so every later thread inherits the mask. The constructor registers them, arms
 * the first wait and starts the thread, which unblocks them and serves io_. Take maps each signal
 * to a command and posts it to the queue.
 */
#include "app/signal_commands.h"

#include <pthread.h>
#include <signal.h>

#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>

#include "app/control_request.h"
#include "support/io_context_run.h"
#include "support/log.h"

namespace hvd {

namespace {

constexpr int kCommandSignals[] = {SIGHUP, SIGUSR1, SIGTERM, SIGINT};

sigset_t CommandSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (int s : kCommandSignals) sigaddset(&set, s);
  return set;
}

}  // namespace

void TSignalCommands::BlockSignals() {
  const sigset_t set = CommandSignals();
  ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
  ::signal(SIGPIPE, SIG_IGN);  // a peer that hangs up must not end the server
}

TSignalCommands::TSignalCommands(TCommandQueue& commands) : commands_(commands) {
  try {
    for (int s : kCommandSignals) signals_.add(s);
    // Arming before the thread starts gives io_ pending work, so the run on the new thread does
    // not return at once.
    WaitForNext();
    thread_ = std::thread([this] { Run(); });
  } catch (const std::exception& e) {
    throw std::runtime_error(std::string("cannot start the signal thread: ") + e.what());
  }
}

TSignalCommands::~TSignalCommands() {
  // Stopping io_ makes the run return on the signal thread, so the join cannot wait forever.
  io_.stop();
  thread_.join();
}

void TSignalCommands::Run() noexcept {
  // Blocked everywhere else: the process's signals come to this thread only.
  const sigset_t set = CommandSignals();
  ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  RunLoggingFailures(io_, "signal thread");
}

void TSignalCommands::WaitForNext() {
  signals_.async_wait([this](const boost::system::error_code& ec, int signal) {
    if (ec) return;  // the end
    try {
      Take(signal);
    } catch (const std::exception& e) {
      Log().Folded(TLogLevel::Error, "signal thread: a signal was lost to a failure: ", e.what());
    }
    // Re-armed even after a failed Take, so one failure does not end the handling of later
    // signals.
    WaitForNext();
  });
}

void TSignalCommands::Take(int signal) {
  std::optional<TAppCommand> command;
  switch (signal) {
    case SIGHUP:
      command = TAppCommand::ReloadLCInfo;
      break;
    case SIGUSR1:
      command = TAppCommand::Reconnect;
      break;
    case SIGTERM:
    case SIGINT:
      command = TAppCommand::AppClose;
      break;
    default:
      return;
  }
  Log().Info("command ", CommandName(*command), " from signal SIG", ::sigabbrev_np(signal));
  commands_.Post(*command);
}

}  // namespace hvd
