#include "app/signal_commands.h"

#include <pthread.h>
#include <signal.h>

#include <cstring>
#include <ctime>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>

#include "app/control_request.h"
#include "support/log.h"

namespace hvd {

namespace {

sigset_t CommandSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (int s : {SIGHUP, SIGUSR1, SIGTERM, SIGINT}) sigaddset(&set, s);
  return set;
}

}  // namespace

void TSignalCommands::BlockSignals() {
  const sigset_t set = CommandSignals();
  ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
  ::signal(SIGPIPE, SIG_IGN);  // a peer that hangs up must not end the server
}

TSignalCommands::TSignalCommands(TCommandQueue& commands) try : commands_(commands), thread_([this] { Loop(); }) {
} catch (const std::system_error& e) {
  throw std::runtime_error(std::string("cannot start the signal thread: ") + e.what());
}

TSignalCommands::~TSignalCommands() {
  stop_ = true;
  thread_.join();
}

void TSignalCommands::Loop() noexcept {
  while (!stop_) {
    try {
      TakeSignal();
    } catch (const std::exception& e) {
      Log().Folded(TLogLevel::Error, "signal thread: a signal was lost to a failure: ", e.what());
    }
  }
}

void TSignalCommands::TakeSignal() {
  const sigset_t set = CommandSignals();
  const timespec slice{0, 100'000'000};
  const int signal = ::sigtimedwait(&set, nullptr, &slice);
  std::optional<TAppCommand> command;
  switch (signal) {
    case SIGHUP: command = TAppCommand::ReloadLCInfo; break;
    case SIGUSR1: command = TAppCommand::Reconnect; break;
    case SIGTERM:
    case SIGINT: command = TAppCommand::AppClose; break;
    default: return;  // time-out or interruption
  }
  Log().Info("command ", CommandName(*command), " from signal SIG", ::sigabbrev_np(signal));
  commands_.Post(*command);
}

}  // namespace hvd
