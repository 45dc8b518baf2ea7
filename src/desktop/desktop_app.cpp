#include "desktop/desktop_app.h"

#include <QApplication>
#include <QMetaObject>
#include <QTimer>

#include "app/console_view.h"
#include "app/program_entry.h"
#include "support/log.h"

namespace hvd {

TDesktopApp::TDesktopApp(std::filesystem::path appDir, TProcessEnvironment environment,
                         bool withTray, std::function<void()> onClosed)
    : window_(withTray),
      application_(std::move(appDir), window_, std::move(environment)),
      onClosed_(std::move(onClosed)) {
  window_.OnRestart = [this] { Restart(); };
  window_.OnCloseProgram = [this] { application_.Commands().Post(TAppCommand::AppClose); };
  // Commands come from the control channel's and the signals' threads: each
  // one wakes the event loop, which runs them on the main thread.
  application_.Commands().SetPostedHook([this] {
    QMetaObject::invokeMethod(
        &window_, [this] { RunCommands(); }, Qt::QueuedConnection);
  });
}

TDesktopApp::~TDesktopApp() { application_.Commands().SetPostedHook(nullptr); }

bool TDesktopApp::Start() {
  try {
    application_.Create();
  } catch (const std::exception& e) {
    // Also where the headless program writes it, for a desktop started from a terminal or a session
    // log.
    TConsoleView().ShowFailure(std::string("start-up failed: ") + e.what());
    window_.ShowFailure(e.what());
    if (!window_.WithTray()) window_.show();
    return false;
  }
  if (!window_.WithTray()) window_.show();
  // Commands wake the loop by themselves; the readiness notice has no such
  // wake-up, so the loop looks for it until it has gone out.
  auto* readyPoll = new QTimer(&window_);
  QObject::connect(readyPoll, &QTimer::timeout, readyPoll, [this, readyPoll] {
    if (!application_.Closing()) RunCommands();
    if (application_.ReadyNotified() || application_.Closing()) readyPoll->deleteLater();
  });
  readyPoll->start(100);
  return true;
}

int TDesktopApp::Exec() {
  const bool started = Start();
  // A close during start-up ran in the event loop of its failure box, and the
  // end it asked for went with that loop: a new loop would wait for ever.
  if (!application_.Closing()) QApplication::exec();
  return started ? 0 : kExitStartFailed;
}

void TDesktopApp::Restart() {
  Log().Info("command Restart from the window");
  try {
    application_.Restart();
  } catch (const std::exception& e) {
    Log().Error("restart failed: ", e.what());
    window_.ShowFailure(e.what());
  }
  RunCommands();  // those that arrived during the restart waited for it
}

void TDesktopApp::RunCommands() {
  if (application_.Closing()) {
    // The end was asked for already; ask again, should an event loop have
    // swallowed that request (one that a message box ran, say).
    if (onClosed_) onClosed_();
    return;
  }
  application_.RunPendingCommands();
  if (application_.Closing() && onClosed_) onClosed_();
}

}  // namespace hvd
