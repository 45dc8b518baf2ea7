// The status window and tray of the desktop program, driven in this process
// on Qt's offscreen platform: texts of both languages, the status image's
// place, the restart as it is painted, start-up failures, hiding and ending.
#include <QAction>
#include <QFontInfo>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QtTest>
#include <thread>

#include "app/program_entry.h"
#include "desktop_fixture.h"
#include "free_port.h"
#include "sim_rc.h"

namespace hvd::test {

namespace {

std::string IniWithPort(int port, const std::string& more = "") {
  return std::string(kNoDatabase) + "[COM-ENV]\nAPP_CTRL_PORT=" + std::to_string(port) + "\n" +
         more;
}

// The status image by its colour: "green" (running), "red" (stopped).
QString MarkColour(const QLabel* image) {
  const QColor c = image->pixmap().toImage().pixelColor(3, 8);
  return c.green() > c.red() ? "green" : c.red() > c.green() ? "red" : "none";
}

// Records the status label's text and the status image's colour each time
// the label is painted, and calls `onStopped` at the first stopped paint.
class StatusPaints : public QObject {
 public:
  StatusPaints(TStatusWindow& window, std::function<void()> onStopped = {})
      : window_(window), onStopped_(std::move(onStopped)) {
    window_.lblStatus->installEventFilter(this);
  }
  ~StatusPaints() override { window_.lblStatus->removeEventFilter(this); }
  QStringList paints;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == window_.lblStatus && event->type() == QEvent::Paint) {
      const QString paint = window_.lblStatus->text() + " " + MarkColour(window_.imgStatus);
      if (paints.isEmpty() || paints.back() != paint) paints << paint;
      if (paint.contains("중단") && onStopped_) std::exchange(onStopped_, nullptr)();
    }
    return false;
  }

 private:
  TStatusWindow& window_;
  std::function<void()> onStopped_;
};

}  // namespace

class StatusWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void englishTexts() {
    int port = 0;
    const auto desktop = StartedOnChosenPort(
        [](int p) { return IniWithPort(p, "[L10N]\nLANGUAGE=English\n"); }, port);
    QVERIFY(desktop);
    TStatusWindow& w = desktop->Window();
    QVERIFY(!w.isVisible());  // hidden at start, only the tray icon
    QCOMPARE(w.windowTitle(), "Halvard App Server(HVD) Info");
    QCOMPARE(w.lblProgramName->text(), "Halvard App Server(HVD)");
    QCOMPARE(w.lblVersion->text(), "Version " HVD_VERSION " - Dazovoraruv");
    QCOMPARE(w.btnRestart->text(), "Restart");
    QCOMPARE(w.btnOk->text(), "Confirm");
    QCOMPARE(w.lblStatus->text(), "Status : <b>Running</b>");
    QCOMPARE(w.lblPort->text(), QString("Port : <b>%1</b>").arg(port));
    QCOMPARE(w.miAbout->text(), "Halvard App Server(HVD) Info (&A)");
    QCOMPARE(w.miClose->text(), "Close");
    QCOMPARE(w.font().families().front(), "Tahoma");
    QVERIFY(w.lblProgramName->font().bold());
    QCOMPARE(w.size(), QSize(229, 171));
    QCOMPARE(MarkColour(w.imgStatus), "green");
  }

  void statusImagePlacement_data() {
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("status");
    QTest::addColumn<int>("above");
    QTest::newRow("Korean: 2 px above the label") << "Korean"
                                                  << "상태 : <b>가동중</b>" << 2;
    QTest::newRow("korean in lower case: Korean texts, 1 px above") << "korean"
                                                                    << "상태 : <b>가동중</b>" << 1;
    QTest::newRow("English: 1 px above") << "English"
                                         << "Status : <b>Running</b>" << 1;
  }
  void statusImagePlacement() {
    QFETCH(QString, language);
    QFETCH(QString, status);
    QFETCH(int, above);
    DesktopFixture desktop(IniWithPort(0, "[L10N]\nLANGUAGE=" + language.toStdString() + "\n"));
    QVERIFY(desktop.App().Start());
    const TStatusWindow& w = desktop.Window();
    QCOMPARE(w.lblStatus->text(), status);
    QCOMPARE(w.imgStatus->pos(),
             QPoint(w.lblStatus->x() + w.lblStatus->width() + 10, w.lblStatus->y() - above));
    QVERIFY(w.lblStatus->width() > 20);  // sized to its text, not left at nothing
  }

  void portLabelIsBareWithoutConfigurationFile() {
    // Without the file the server listens on 12022, which other tests may hold,
    // so the window alone: a port that did not come from the file is not shown.
    TStatusWindow w(false);
    w.ShowSettings("Korean", 12022, false);
    QCOMPARE(w.lblPort->text(), "포트");
    w.ShowSettings("Korean", 12022, true);
    QCOMPARE(w.lblPort->text(), "포트 : <b>12022</b>");
  }

  void restartPaintsStoppedThenRunning() {
    DesktopFixture desktop(IniWithPort(0));
    QVERIFY(desktop.StartAndShowWindow());
    TStatusWindow& w = desktop.Window();
    bool httpWhileStopped = true;
    StatusPaints paints(w,
                        [&] { httpWhileStopped = desktop.App().Application().TEST_HttpActive(); });
    w.btnRestart->click();
    QTRY_COMPARE(paints.paints,
                 QStringList({"상태 : <b>중단</b> red", "상태 : <b>가동중</b> green"}));
    QVERIFY(!httpWhileStopped);
    QVERIFY(desktop.App().Application().TEST_HttpActive());
    QVERIFY(!desktop.Closed());
  }

  void commandDuringRestartWaitsForIt() {
    DesktopFixture desktop(IniWithPort(0));
    QVERIFY(desktop.StartAndShowWindow());
    TStatusWindow& w = desktop.Window();
    // The close command arrives while the stopped status shows (events run then).
    StatusPaints paints(
        w, [&] { desktop.App().Application().Commands().Post(TAppCommand::AppClose); });
    w.btnRestart->click();
    QVERIFY(desktop.Closed());
    // Interleaved, the restart would have activated the server after the close.
    QVERIFY(!desktop.App().Application().TEST_HttpActive());
    QCOMPARE(w.lblStatus->text(), "상태 : <b>가동중</b>");
  }

  void restartFailureKeepsStoppedAndShowsIt() {
    int port = 0;  // the restart binds it again
    const auto started = StartedOnChosenPort([](int p) { return IniWithPort(p); }, port);
    QVERIFY(started);
    DesktopFixture& desktop = *started;
    QVERIFY(desktop.ShowWindow());
    TStatusWindow& w = desktop.Window();
    std::unique_ptr<PortHolder> other;  // takes the port while the server is down
    StatusPaints paints(w, [&] { other = std::make_unique<PortHolder>(port); });
    MessageBoxCatcher box;
    w.btnRestart->click();
    QVERIFY(other && other->Held());
    QCOMPARE(box.count, 1);
    QCOMPARE(box.title, "할바드앱서버");
    QCOMPARE(box.icon, QMessageBox::Critical);
    QVERIFY2(box.text.contains("Could not bind socket"), qPrintable(box.text));
    QCOMPARE(w.lblStatus->text(), "상태 : <b>중단</b>");
    QCOMPARE(MarkColour(w.imgStatus), "red");
    QVERIFY(!desktop.App().Application().TEST_HttpActive());

    other.reset();  // the port is free again: the next restart succeeds
    w.btnRestart->click();
    QCOMPARE(w.lblStatus->text(), "상태 : <b>가동중</b>");
    QVERIFY(desktop.App().Application().TEST_HttpActive());
  }

  void startUpFailures_data() {
    QTest::addColumn<QString>("ini");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("holdPort");
    QTest::newRow("port taken") << ""
                                << "Could not bind socket. Address and port are already in use."
                                << true;
    QTest::newRow("unknown language")
        << "[L10N]\nLANGUAGE=French\n"
        << "Language name shall be included in LangNames property!" << false;
    QTest::newRow("USER_PW that does not decipher")
        << "[DBMS]\nDBMS_TYPE=MARIADB\n[MARIADB]\nUSER_PW=plain\n"
        << "[MARIADB] USER_PW" << false;
  }
  void startUpFailures() {
    QFETCH(QString, ini);
    QFETCH(QString, message);
    QFETCH(bool, holdPort);
    PortHolder other;
    const int port = holdPort ? other.Port() : 0;
    DesktopFixture desktop(ini.toStdString() + "[COM-ENV]\nAPP_CTRL_PORT=" + std::to_string(port) +
                           "\n");
    MessageBoxCatcher box;
    QVERIFY(!desktop.App().Start());
    QCOMPARE(box.count, 1);
    QCOMPARE(box.title, "할바드앱서버");
    QCOMPARE(box.icon, QMessageBox::Critical);
    QVERIFY2(box.text.contains(message), qPrintable(box.text));
    const TStatusWindow& w = desktop.Window();
    QCOMPARE(w.lblStatus->text(), "상태");  // the bare caption
    QCOMPARE(w.imgStatus->pos(), QPoint(119, 76));
    QVERIFY(!w.isVisible());
  }

  void trayClicksDoNothingAndTheRightButtonHasTheMenu() {
    DesktopFixture desktop(IniWithPort(0));
    QVERIFY(desktop.App().Start());
    TStatusWindow& w = desktop.Window();
    QSystemTrayIcon* tray = w.TEST_TrayIcon();
    QVERIFY(tray);
    QCOMPARE(MarkColour(w.imgStatus), "green");
    for (auto reason :
         {QSystemTrayIcon::Trigger, QSystemTrayIcon::DoubleClick, QSystemTrayIcon::MiddleClick})
      emit tray->activated(reason);
    QTest::qWait(50);
    QVERIFY(!w.isVisible());
    QVERIFY(!QApplication::activePopupWidget());

    QCOMPARE(tray->contextMenu(), w.pmTrayMenu);
    const auto items = w.pmTrayMenu->actions();
    QCOMPARE(items.size(), 3);
    QCOMPARE(items[0]->text(), "할바드 앱 서버(HVD) 정보(&A)");
    QVERIFY(items[1]->isSeparator());
    QCOMPARE(items[2]->text(), "종료");
    const QImage icon = tray->icon().pixmap(16, 16).toImage();
    QVERIFY(icon.pixelColor(3, 8).red() > 150);  // the red badge
  }

  void closeHidesAndMiCloseEndsInOrder() {
    SimRC rc("3 2\n", {});
    DesktopFixture desktop(
        IniWithPort(0, "RC_IP=127.0.0.1\nRC_MNTR_PORT=" + std::to_string(rc.Port()) + "\n"));
    QVERIFY(desktop.App().Start());
    QVERIFY(rc.WaitForLines(1, std::chrono::seconds(20)));
    TStatusWindow& w = desktop.Window();

    for (auto hide :
         {+[](TStatusWindow& w) { w.close(); }, +[](TStatusWindow& w) { w.btnOk->click(); }}) {
      w.miAbout->trigger();
      QVERIFY(QTest::qWaitForWindowExposed(&w));
      hide(w);
      QVERIFY(!w.isVisible());
      QTest::qWait(50);
      QVERIFY(!desktop.Closed());
      QVERIFY(desktop.App().Application().TEST_HttpActive());
    }

    w.miClose->trigger();
    QTRY_VERIFY(desktop.Closed());
    QVERIFY(!desktop.App().Application().TEST_HttpActive());  // the HTTP server stops first
    desktop.Shutdown();
    QVERIFY(!rc.Lines().empty());
    QCOMPARE(rc.Lines().back().command, 1);  // the RC saw the close notice
  }

  void withoutTrayTheWindowShowsAndItsCloseEnds() {
    DesktopFixture desktop(IniWithPort(0), false);
    QVERIFY(desktop.App().Start());
    TStatusWindow& w = desktop.Window();
    QVERIFY(!w.TEST_TrayIcon());
    QVERIFY(w.isVisible());
    w.close();
    QTRY_VERIFY(desktop.Closed());
    QVERIFY(!desktop.App().Application().TEST_HttpActive());
  }

  // The program's own run with its own end (the event loop's exit): a close
  // that arrives while the start-up failure box is shown ends it.
  void closeDuringTheStartUpFailureBoxEndsTheProgram() {
    PortHolder other;
    DesktopFixture desktop(IniWithPort(other.Port()), true, [] { QCoreApplication::exit(0); });
    int boxes = 0;
    QTimer closer;  // a close from another thread, as a signal or halvard-ctl sends it
    QObject::connect(&closer, &QTimer::timeout, [&] {
      if (boxes == 0 && qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        ++boxes;
        std::thread([&] {
          desktop.App().Application().Commands().Post(TAppCommand::AppClose);
        }).join();
      }
    });
    closer.start(20);
    bool hung = false;
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [&] {
      hung = true;
      QCoreApplication::exit(99);
    });
    watchdog.start(15000);
    const int status = desktop.App().Exec();
    watchdog.stop();
    QCOMPARE(boxes, 1);
    QVERIFY2(!hung, "the close was lost: the program went on waiting");
    QCOMPARE(status, kExitStartFailed);
    QVERIFY(desktop.Closed());
    // The end asked for stays asked for until an application loop has run:
    // run one, so that the message boxes of the tests after this one open.
    QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
    QCoreApplication::exec();
  }
};

}  // namespace hvd::test

QTEST_MAIN(hvd::test::StatusWindowTest)
#include "status_window_test.moc"
