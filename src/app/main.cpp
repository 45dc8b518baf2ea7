// Program entry of the headless server: the single-instance guard, then the
// application's start-up, its command loop and its shutdown. The program takes
// no arguments; what it shows goes to standard output and error.
//
// Exit status: 0 after a normal close; 1 when start-up failed (the reason is on
// standard error); 2 when the instance lock cannot be made; 3 when another
// copy is already running.
#include <new>
#include <string>

#include "app/application.h"
#include "app/console_view.h"
#include "app/executable_path.h"
#include "app/program_entry.h"
#include "app/signal_commands.h"
#include "support/log.h"

int main() {
  const hvd::TProcessEnvironment environment = hvd::ReadProcessEnvironment();
  hvd::BoundMallocArenas(environment);
  hvd::ApplyLogSetting(environment.logSetting);
  hvd::TSignalCommands::BlockSignals();

  hvd::TInstanceGuard guard;
  if (const auto refused = hvd::AcquireInstanceLock(guard, environment.runtimeDir)) return *refused;

  int status = 0;
  try {
    hvd::TConsoleView view;
    hvd::TApplication app(hvd::ExecutablePath().parent_path(), view, environment);
    hvd::TSignalCommands signals(app.Commands());
    app.Create();
    app.Run();
    if (app.ShutDownForExit()) hvd::EndProcessNow(status);
  } catch (const std::bad_alloc&) {
    hvd::TConsoleView().ShowFailure("start-up failed: out of memory");
    status = hvd::kExitStartFailed;
  } catch (const std::exception& e) {
    // What was started has been shut down again.
    hvd::TConsoleView().ShowFailure(std::string("start-up failed: ") + e.what());
    status = hvd::kExitStartFailed;
  }  // shutdown has run, before the instance lock is released
  return status;
}
