// The desktop program while the database is frozen (it stops answering, as a
// hung host would): a reload waits on it off the Qt thread, so the window
// keeps painting and a close ends the program at once. Run alone: the freeze
// stalls every other user of the throwaway server.
#include <QLabel>
#include <QtTest>
#include <algorithm>
#include <chrono>

#include "desktop_fixture.h"
#include "support/password_cipher.h"
#include "test_database.h"

namespace hvd::test {

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Counts the paints of one widget.
class PaintCounter : public QObject {
 public:
  explicit PaintCounter(QWidget& widget) : widget_(&widget) { widget.installEventFilter(this); }
  ~PaintCounter() override { Detach(); }
  void Detach() {
    if (widget_) widget_->removeEventFilter(this);
    widget_ = nullptr;
  }
  int paints = 0;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == widget_ && event->type() == QEvent::Paint) ++paints;
    return false;
  }

 private:
  QWidget* widget_;  // null once detached
};

}  // namespace

class FrozenDatabaseTest : public QObject {
  Q_OBJECT

 private slots:
  void reloadLeavesTheWindowPaintingAndTheCloseAtOnce() {
    TestDatabase database;
    // Time-outs far beyond the bounds: waiting for the database fails here.
    DesktopFixture desktop(
        "[DBMS]\nDBMS_TYPE=MariaDB\n[MARIADB]\nSERVER=127.0.0.1\nPORT=" + database.Env().port +
        "\nDBNAME=" + database.Name() + "\nUSER_ID=" + database.Env().user +
        "\nUSER_PW=" + Encrypt(database.Env().password, {.hexKey = kCipherKey}) +
        "\n[COM-ENV]\nAPP_CTRL_PORT=0\nDB_CONNECTION_TIMEOUT=60\nDB_QUERY_TIMEOUT=60\n");
    QVERIFY(desktop.StartAndShowWindow());
    TStatusWindow& w = desktop.Window();

    FrozenDatabaseServer frozen(90s);
    desktop.App().Application().Commands().Post(TAppCommand::ReloadLCInfo);
    // Asked to repaint again and again while the reload waits: each paint comes at once.
    Clock::duration slowest{};
    PaintCounter counter(*w.lblStatus);
    for (int i = 0; i < 10; ++i) {
      const int before = counter.paints;
      const auto asked = Clock::now();
      w.lblStatus->update();
      QTRY_VERIFY_WITH_TIMEOUT(counter.paints > before, 120'000);
      slowest = std::max(slowest, Clock::now() - asked);
      QTest::qWait(30);
    }
    QVERIFY2(slowest < 100ms,
             std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(slowest).count())
                 .c_str());
    counter.Detach();  // the window goes with the close

    const auto closing = Clock::now();
    w.miClose->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(desktop.Closed(), 120'000);
    desktop.Shutdown();
    const auto took = Clock::now() - closing;
    QVERIFY2(took < 1s,
             std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(took).count())
                 .c_str());
  }
};

}  // namespace hvd::test

QTEST_MAIN(hvd::test::FrozenDatabaseTest)
#include "frozen_database_test.moc"
