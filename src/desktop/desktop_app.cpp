#include "desktop/desktop_app.h"

#include <QApplication>
#include <QMetaObject>
#include <QTimer>

#include "app/console_view.h"
#include "app/program_entry.h"
#include "support/log.h"

namespace hvd {

TDesktopApp::TDesktopApp(std::filesystem::path appDir, bool withTray, std::function<void()> onClosed)
    : FWindow(withTray), FForm(std::move(appDir), FWindow), FOnClosed(std::move(onClosed)) {
  FWindow.OnRestart = [this] { Restart(); };
  FWindow.OnCloseProgram = [this] { FForm.Commands().Post(TAppCommand::AppClose); };
  // Commands come from the control channel's and the signals' threads: each
  // one wakes the event loop, which runs them on the main thread.
  FForm.Commands().SetPostedHook(
      [this] { QMetaObject::invokeMethod(&FWindow, [this] { RunCommands(); }, Qt::QueuedConnection); });
}

TDesktopApp::~TDesktopApp() { FForm.Commands().SetPostedHook(nullptr); }

bool TDesktopApp::Start() {
  try {
    FForm.Create();
  } catch (const std::exception& e) {
    // Also where the headless program writes it, for a desktop started from a terminal or a session log.
    TConsoleView().ShowFailure(std::string("start-up failed: ") + e.what());
    FWindow.ShowFailure(e.what());
    if (!FWindow.WithTray()) FWindow.show();
    return false;
  }
  if (!FWindow.WithTray()) FWindow.show();
  // Commands wake the loop by themselves; the readiness notice has no such
  // wake-up, so the loop looks for it until it has gone out.
  auto* readyPoll = new QTimer(&FWindow);
  QObject::connect(readyPoll, &QTimer::timeout, readyPoll, [this, readyPoll] {
    if (!FForm.Closing()) RunCommands();
    if (FForm.ReadyNotified() || FForm.Closing()) readyPoll->deleteLater();
  });
  readyPoll->start(100);
  return true;
}

int TDesktopApp::Exec() {
  const bool started = Start();
  // A close during start-up ran in the event loop of its failure box, and the
  // end it asked for went with that loop: a new loop would wait for ever.
  if (!FForm.Closing()) QApplication::exec();
  return started ? 0 : kExitStartFailed;
}

void TDesktopApp::Restart() {
  Log().Info("command Restart from the window");
  try {
    FForm.Restart();
  } catch (const std::exception& e) {
    Log().Error("restart failed: ", e.what());
    FWindow.ShowFailure(e.what());
  }
  RunCommands();  // those that arrived during the restart waited for it
}

void TDesktopApp::RunCommands() {
  if (FForm.Closing()) {
    // The end was asked for already; ask again, should an event loop have
    // swallowed that request (one that a message box ran, say).
    if (FOnClosed) FOnClosed();
    return;
  }
  FForm.RunPendingCommands();
  if (FForm.Closing() && FOnClosed) FOnClosed();
}

}  // namespace hvd
