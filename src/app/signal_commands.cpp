#include "app/signal_commands.h"

#include <pthread.h>
#include <signal.h>

#include <ctime>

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

TSignalCommands::TSignalCommands(TCommandQueue& commands) : commands_(commands), thread_([this] { Loop(); }) {}

TSignalCommands::~TSignalCommands() {
  stop_ = true;
  thread_.join();
}

void TSignalCommands::Loop() {
  const sigset_t set = CommandSignals();
  const timespec slice{0, 100'000'000};
  while (!stop_) {
    switch (::sigtimedwait(&set, nullptr, &slice)) {
      case SIGHUP: commands_.Post(TAppCommand::ReloadLCInfo); break;
      case SIGUSR1: commands_.Post(TAppCommand::Reconnect); break;
      case SIGTERM:
      case SIGINT: commands_.Post(TAppCommand::AppClose); break;
      default: break;  // time-out or interruption
    }
  }
}

}  // namespace hvd
