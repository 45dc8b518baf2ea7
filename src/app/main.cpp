// Program entry: the single-instance guard, then the main form's start-up, its
// command loop and its shutdown. The program takes no arguments.
//
// Exit status: 0 after a normal close; 1 when start-up failed (the reason is on
// standard error); 2 when the instance lock cannot be made; 3 when another
// copy is already running.
#include <unistd.h>

#include <iostream>

#include "app/executable_path.h"
#include "app/instance_guard.h"
#include "app/runtime_dir.h"
#include "app/server_form.h"
#include "app/signal_commands.h"

int main() {
  hvd::TSignalCommands::BlockSignals();

  hvd::TInstanceGuard guard;
  hvd::TInstanceGuard::TResult lock;
  try {
    lock = guard.Acquire(hvd::RuntimeDir(), "Halvard");
  } catch (const std::exception&) {
    lock = hvd::TInstanceGuard::TResult::CreateFault;
  }
  if (lock == hvd::TInstanceGuard::TResult::CreateFault) {
    std::cerr << hvd::kMutexCreateFault << std::endl;
    return 2;
  }
  if (lock == hvd::TInstanceGuard::TResult::AlreadyRunning) {
    std::cerr << hvd::kMutexAlreadyExists << std::endl;
    return 3;
  }

  int status = 0;
  {
    hvd::TServerForm form(hvd::ExecutablePath().parent_path());
    hvd::TSignalCommands signals(form.Commands());
    try {
      form.Create();
      form.Run();
    } catch (const std::exception& e) {
      std::cerr << "Halvard App Server(HVD): start-up failed: " << e.what() << std::endl;
      status = 1;
    }
  }  // shutdown runs here, before the instance lock is released
  return status;
}
