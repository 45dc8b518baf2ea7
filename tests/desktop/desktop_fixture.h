// The desktop program in the test's process: an application folder of its own
// with the Velmora.ini the test writes, a runtime folder of its own, the HTTP
// port reported to a file of its own (with APP_CTRL_PORT=0 the system chooses
// it), and the close seen as a flag instead of the end of the event loop.
#pragma once

#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "chosen_port.h"
#include "desktop/desktop_app.h"
#include "test_paths.h"

namespace hvd::test {

inline constexpr const char* kCipherKey = "4876642d4170702d5365727665722d31";
// MariaDB on a port nobody listens on: every registry load fails at once, quietly.
inline constexpr const char* kNoDatabase =
    "[DBMS]\nDBMS_TYPE=MARIADB\n[MARIADB]\nPORT=1\nUSER_PW=yfxAfCa5kDdz8ZhDzcUGHw==\n";

class DesktopFixture {
 public:
  // `ini`: the text of Velmora.ini, or nothing for no file. `onClosed`, when
  // given, is what the close does besides setting the flag (the program ends its event loop).
  DesktopFixture(const std::optional<std::string>& ini, bool withTray = true,
                 std::function<void()> onClosed = {}) {
    if (ini) std::ofstream(dir_.path() / "Velmora.ini") << *ini;
    app_ = std::make_unique<TDesktopApp>(dir_.path(),
                                         TProcessEnvironment{.runtimeDir = dir_.path() / "run",
                                                             .portFile = dir_.path() / "port",
                                                             .cipherKey = {.hexKey = kCipherKey}},
                                         withTray, [this, onClosed = std::move(onClosed)] {
                                           closed_ = true;
                                           if (onClosed) onClosed();
                                         });
  }
  ~DesktopFixture() {
    app_.reset();  // shutdown
  }

  TDesktopApp& App() { return *app_; }
  // Starts the server and opens the status window as its menu item does.
  bool StartAndShowWindow() { return app_->Start() && ShowWindow(); }
  bool ShowWindow() {
    Window().miAbout->trigger();
    return QTest::qWaitForWindowExposed(&Window());
  }
  TStatusWindow& Window() { return app_->TEST_Window(); }
  bool Closed() const { return closed_; }
  void Shutdown() { app_.reset(); }

 private:
  TempDir dir_;
  std::unique_ptr<TDesktopApp> app_;
  bool closed_ = false;
};

// Closes the next message box that opens while it lives, and keeps what it showed.
class MessageBoxCatcher {
 public:
  MessageBoxCatcher() {
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        title = box->windowTitle();
        text = box->text();
        icon = box->icon();
        ++count;
        box->done(QMessageBox::Ok);
      }
    });
    timer_.start(20);
  }
  int count = 0;
  QString title, text;
  QMessageBox::Icon icon = QMessageBox::NoIcon;

 private:
  QTimer timer_;
};

// The desktop program started with Velmora.ini `ini(port)` on a port given in
// advance, for a test that shows the port label or takes the port during a
// restart; `port` receives it. Nothing when start-up failed otherwise than on
// a port in use.
inline std::unique_ptr<DesktopFixture> StartedOnChosenPort(
    const std::function<std::string(int)>& ini, int& port) {
  std::unique_ptr<DesktopFixture> started;
  port = StartOnChosenPort([&](int chosen) {
    MessageBoxCatcher box;
    started = std::make_unique<DesktopFixture>(ini(chosen));
    if (started->App().Start()) return true;
    const bool taken = box.text.contains("already in use");
    started.reset();
    return !taken;
  });
  return started;
}

}  // namespace hvd::test
