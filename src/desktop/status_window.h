// The status window and the tray icon: the desktop program's view of the
// application. A small fixed dialog, hidden at start, that shows the program's name
// and version, whether the HTTP server runs and on which port, in Korean or
// English, with a restart button; the tray icon's menu opens it and ends the
// program. Main thread only, like every widget.
//
// Without a notification area (`withTray` false) there is no tray icon: the
// window is the program's only face, so its close ends the program.
#pragma once

#include <QWidget>
#include <functional>
#include <string>

#include "app/server_view.h"
#include "app/ui_texts.h"

class QAction;
class QFrame;
class QLabel;
class QMenu;
class QPushButton;
class QSystemTrayIcon;

namespace hvd {

class TStatusWindow : public QWidget, public TServerView {
 public:
  static constexpr int kClientWidth = 229;
  static constexpr int kClientHeight = 171;

  explicit TStatusWindow(bool withTray);
  ~TStatusWindow() override;

  // Set by the owner before the window is used.
  std::function<void()> OnRestart;       // btnRestart clicked
  std::function<void()> OnCloseProgram;  // miClose, or the window's close without a tray

  bool WithTray() const { return trayIcon_ != nullptr; }

  // TServerView
  void ShowSettings(const std::string& language, std::int32_t port, bool fromFile) override;
  void ShowVersion(std::string_view versionText) override;
  void ShowStatus(TServerStatus status, bool startUp) override;
  void ShowFailure(std::string_view message) override;

  // The controls, by the names the program gives them (read by the tests).
  QWidget* pnlAbout;
  QLabel* imgIcon;
  QLabel* lblProgramName;
  QLabel* lblVersion;
  QPushButton* btnRestart;
  QLabel* imgStatus;
  QLabel* lblPort;
  QLabel* lblStatus;
  QWidget* pnlBottom;
  QPushButton* btnOk;
  QMenu* pmTrayMenu;
  QAction* miAbout;
  QAction* miClose;
  QSystemTrayIcon* TEST_TrayIcon() const { return trayIcon_; }

 protected:
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void ApplyLanguage(const std::string& language);
  void ShowAbout();

  std::string language_ = "Korean";  // as configured: the status image's place compares it exactly
  const TUiTexts* texts_ = &kKoreanTexts;
  QSystemTrayIcon* trayIcon_ = nullptr;  // owned by the window; none without a notification area
};

}  // namespace hvd
