// The desktop program put together: the application with the status window as
// its view, control commands run from the Qt event loop, and the window's
// restart and close wired to the application. Main thread only.
#pragma once

#include <filesystem>
#include <functional>

#include "app/application.h"
#include "desktop/status_window.h"

namespace hvd {

class TDesktopApp {
 public:
  // `withTray`: the desktop has a notification area. `onClosed` is called on
  // the main thread once the close command has run (it ends the event loop),
  // and again at every close command after it.
  TDesktopApp(std::filesystem::path appDir, TProcessEnvironment environment, bool withTray,
              std::function<void()> onClosed);
  // Shutdown in the application's order; commands posted from now on are not run.
  ~TDesktopApp();
  TDesktopApp(const TDesktopApp&) = delete;
  TDesktopApp& operator=(const TDesktopApp&) = delete;

  // Start-up. A failure is shown in a message box and gives false; the
  // program goes on in the tray with what was created before the failure.
  bool Start();

  // The program's run: Start, then the event loop until the close command has
  // run (at once when it ran during start-up or its failure box). Returns the
  // exit status: 0, or kExitStartFailed after a failed start-up.
  int Exec();

  TApplication& Application() { return application_; }
  TStatusWindow& TEST_Window() { return window_; }

 private:
  void Restart();
  void RunCommands();

  TStatusWindow
      window_;  // before application_: the application's view lives longer than the application
  TApplication application_;
  std::function<void()> onClosed_;
};

}  // namespace hvd
