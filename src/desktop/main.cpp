// Program entry of the desktop server: the same single-instance guard,
// application, control channel and signals as the headless `halvard`, with the
// status window and tray icon as its view and the Qt event loop in place of
// the command loop. The program takes no arguments of its own.
//
// Exit status: as `halvard` (0 after a normal close, 1 when start-up failed,
// 2 when the instance lock cannot be made, 3 when another copy runs). Unlike
// `halvard`, a failed start-up does not end the program: it stays in the tray
// with what was started, for a restart once the cause is mended, or a close.
#include <QApplication>
#include <QSystemTrayIcon>

#include "app/console_view.h"
#include "app/executable_path.h"
#include "app/program_entry.h"
#include "app/signal_commands.h"
#include "desktop/desktop_app.h"
#include "support/log.h"

int main(int argc, char** argv) {
  const hvd::TProcessEnvironment environment = hvd::ReadProcessEnvironment();
  // Before Qt starts its threads, so that they inherit the mask too.
  hvd::BoundMallocArenas(environment);
  hvd::ApplyLogSetting(environment.logSetting);
  hvd::TSignalCommands::BlockSignals();

  hvd::TInstanceGuard guard;
  if (const auto refused = hvd::AcquireInstanceLock(guard, environment.runtimeDir)) return *refused;

  QApplication application(argc, argv);
  application.setQuitOnLastWindowClosed(
      false);  // the window only hides; the close command ends the program
  const bool withTray = QSystemTrayIcon::isSystemTrayAvailable();
  if (!withTray)
    hvd::Log().Warning(
        "the desktop has no notification area; the window stays shown and closing it ends the "
        "program");

  int status = 0;
  try {
    // The close command ends every event loop, a message box's among them.
    hvd::TDesktopApp desktop(hvd::ExecutablePath().parent_path(), environment, withTray,
                             [] { QCoreApplication::exit(0); });
    hvd::TSignalCommands signalCommands(desktop.Application().Commands());
    status = desktop.Exec();
    if (desktop.Application().ShutDownForExit()) hvd::EndProcessNow(status);
  } catch (const std::exception& e) {  // no thread or memory for the signals or the window
    hvd::TConsoleView().ShowFailure(std::string("start-up failed: ") + e.what());
    status = hvd::kExitStartFailed;
  }  // shutdown has run, before the instance lock is released
  return status;
}
