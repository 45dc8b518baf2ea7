// The desktop program on a real X server with a notification area (run by
// with-xvfb-tray): the window in Korean and in English and the tray icon,
// grabbed from the screen into <build>/screenshots for a person to look at,
// and the font checks that make the Korean texts Hangul, not boxes.
#include <QAction>
#include <QDir>
#include <QFontInfo>
#include <QLabel>
#include <QMenu>
#include <QRawFont>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTextDocumentFragment>
#include <QtTest>

#include "desktop_fixture.h"

namespace hvd::test {

namespace {

QString ShotPath(const QString& name) {
  const QString dir = QString::fromStdString((BinaryDir() / "screenshots").string());
  QDir().mkpath(dir);
  return dir + "/" + name;
}

QImage GrabScreen(const QRect& area) {
  return QGuiApplication::primaryScreen()
      ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
      .toImage();
}

// The characters of `text` that the font in use cannot draw.
QString Missing(const QFont& font, const QString& text) {
  const QRawFont raw = QRawFont::fromFont(font);
  QString missing;
  for (QChar c : text)
    if (!c.isSpace() && !raw.supportsCharacter(c)) missing += c;
  return missing;
}

int CountPixels(const QImage& image, const std::function<bool(QColor)>& match) {
  int count = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) count += match(image.pixelColor(x, y)) ? 1 : 0;
  return count;
}

}  // namespace

class ScreenshotTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { QTRY_VERIFY_WITH_TIMEOUT(QSystemTrayIcon::isSystemTrayAvailable(), 15000); }

  void window_data() {
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QStringList>("fonts");  // acceptable families of the window's texts
    QTest::newRow("Korean") << "Korean"
                            << "할바드 앱 서버(HVD) 정보"
                            << QStringList{"맑은 고딕", "Malgun Gothic", "Noto Sans CJK KR",
                                           "NanumGothic"};
    QTest::newRow("English") << "English"
                             << "Halvard App Server(HVD) Info"
                             << QStringList{"Tahoma", "Liberation Sans"};
  }
  void window() {
    QFETCH(QString, language);
    QFETCH(QString, title);
    QFETCH(QStringList, fonts);
    // A port given in advance, so that the picture shows a real one.
    int port = 0;
    const auto desktop = StartedOnChosenPort(
        [&](int p) {
          return std::string(kNoDatabase) + "[COM-ENV]\nAPP_CTRL_PORT=" + std::to_string(p) +
                 "\n[L10N]\nLANGUAGE=" + language.toStdString() + "\n";
        },
        port);
    QVERIFY(desktop);
    TStatusWindow& w = desktop->Window();
    QVERIFY(w.TEST_TrayIcon() && w.TEST_TrayIcon()->isVisible());
    w.miAbout->trigger();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QTest::qWait(200);
    QCOMPARE(w.windowTitle(), title);

    for (const QLabel* label : {w.lblProgramName, w.lblStatus, w.lblPort}) {
      const QFontInfo used(label->font());
      QVERIFY2(fonts.contains(used.family()), qPrintable(used.family()));
      QVERIFY2(Missing(label->font(), QTextDocumentFragment::fromHtml(label->text()).toPlainText())
                   .isEmpty(),
               qPrintable(label->text() + " in " + used.family()));
    }
    // The window as the X server shows it: the red badge and the green mark are there.
    const QImage shot = GrabScreen(QRect(w.mapToGlobal(QPoint(0, 0)), w.size()));
    QVERIFY(shot.save(ShotPath("desktop-" + language.toLower() + ".png")));
    QVERIFY(CountPixels(shot, [](QColor c) { return c.red() > 180 && c.green() < 80; }) > 300);
    QVERIFY(CountPixels(shot, [](QColor c) { return c.green() > 130 && c.red() < 80; }) > 50);
    QVERIFY(CountPixels(shot, [](QColor c) { return c.lightness() < 60; }) >
            100);  // text was drawn
  }

  void trayIcon() {
    int port = 0;
    const auto started = StartedOnChosenPort(
        [](int p) {
          return std::string(kNoDatabase) + "[COM-ENV]\nAPP_CTRL_PORT=" + std::to_string(p) + "\n";
        },
        port);
    QVERIFY(started);
    DesktopFixture& desktop = *started;
    QSystemTrayIcon* tray = desktop.Window().TEST_TrayIcon();
    QVERIFY(tray);
    QTRY_VERIFY_WITH_TIMEOUT(!tray->geometry().isEmpty(), 10000);  // embedded by the tray host
    QTest::qWait(300);
    const QRect icon = tray->geometry();
    const QImage shot = GrabScreen(icon.adjusted(-40, -6, 40, 6));
    QVERIFY(shot.save(ShotPath("desktop-tray.png")));
    QVERIFY(CountPixels(GrabScreen(icon),
                        [](QColor c) { return c.red() > 180 && c.green() < 80; }) > 40);

    // The whole screen with the window opened from the menu: centred, the menu beside the icon.
    TStatusWindow& w = desktop.Window();
    w.miAbout->trigger();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    QVERIFY((w.geometry().center() - screen.center()).manhattanLength() <= 2);
    w.pmTrayMenu->popup(icon.topLeft());
    QTest::qWait(300);
    QVERIFY(GrabScreen(screen).save(ShotPath("desktop-screen.png")));
    w.pmTrayMenu->hide();
  }
};

}  // namespace hvd::test

QTEST_MAIN(hvd::test::ScreenshotTest)
#include "screenshot_test.moc"
