#include "desktop/status_window.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFrame>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QSystemTrayIcon>

#include "desktop/status_images.h"

namespace hvd {

namespace {

constexpr int kFontPixels = 11;
constexpr int kAboutHeight = 134;  // pnlAbout; pnlBottom takes the rest of the 171

// The configured fonts, then what a Linux desktop has instead.
const QStringList kKoreanFonts{"맑은 고딕", "Malgun Gothic", "Noto Sans CJK KR", "NanumGothic"};
const QStringList kEnglishFonts{"Tahoma", "Liberation Sans", "DejaVu Sans"};

QLabel* Label(QWidget* parent, int x, int y, Qt::TextFormat format = Qt::PlainText) {
  auto* label = new QLabel(parent);
  label->setTextFormat(format);
  label->move(x, y);
  return label;
}

// A sunken line, owned by `parent`.
void HorizontalLine(QWidget* parent, int x, int y, int width) {
  auto* line = new QFrame(parent);
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Sunken);
  line->setGeometry(x, y, width, 2);
}

QPushButton* Button(QWidget* parent, int x, int y) {
  auto* button = new QPushButton(parent);
  button->setGeometry(x, y, 50, 25);
  button->setFocusPolicy(Qt::NoFocus);
  return button;
}

void SetText(QLabel* label, const QString& text) {
  label->setText(text);
  label->adjustSize();  // labels size themselves to their text, the status image's place depends on
                        // it
}

}  // namespace

TStatusWindow::TStatusWindow(bool withTray) {
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowCloseButtonHint);
  setFixedSize(kClientWidth, kClientHeight);
  QPalette face = palette();
  face.setColor(QPalette::Window, face.color(QPalette::Button));
  setPalette(face);
  setAutoFillBackground(true);

  pnlAbout = new QWidget(this);
  pnlAbout->setGeometry(0, 0, kClientWidth, kAboutHeight);
  imgIcon = Label(pnlAbout, 16, 14);
  imgIcon->setFixedSize(32, 32);
  imgIcon->setPixmap(ProgramBadge());
  lblProgramName = Label(pnlAbout, 66, 16);
  lblVersion = Label(pnlAbout, 66, 33);
  HorizontalLine(pnlAbout, 16, 55, 196);
  btnRestart = Button(pnlAbout, 162, 70);
  imgStatus = Label(pnlAbout, 119, 76);
  imgStatus->setFixedSize(kListImageSize, kListImageSize);
  imgStatus->setPixmap(ListImage(TListImage::RunningMark));  // the design-time picture
  lblPort = Label(pnlAbout, 16, 109, Qt::RichText);
  lblStatus = Label(pnlAbout, 16, 78, Qt::RichText);

  pnlBottom = new QWidget(this);
  pnlBottom->setGeometry(0, kAboutHeight, kClientWidth, kClientHeight - kAboutHeight);
  HorizontalLine(pnlBottom, 0, 0, kClientWidth);
  btnOk = Button(pnlBottom, 162, 7);

  pmTrayMenu = new QMenu(this);
  miAbout = pmTrayMenu->addAction(QString());
  pmTrayMenu->addSeparator();
  miClose = pmTrayMenu->addAction(QString());

  connect(btnRestart, &QPushButton::clicked, this, [this] {
    if (OnRestart) OnRestart();
  });
  connect(btnOk, &QPushButton::clicked, this, &QWidget::hide);
  connect(miAbout, &QAction::triggered, this, &TStatusWindow::ShowAbout);
  connect(miClose, &QAction::triggered, this, [this] {
    if (OnCloseProgram) OnCloseProgram();
  });

  if (withTray) {
    // Only the context menu reacts: a click or double click on the icon does nothing.
    trayIcon_ = new QSystemTrayIcon(QIcon(ListImage(TListImage::TrayBadge)), this);
    trayIcon_->setContextMenu(pmTrayMenu);
    trayIcon_->show();
  }

  ApplyLanguage(language_);  // the design-time language
  if (const QScreen* screen = QGuiApplication::primaryScreen())
    move(screen->availableGeometry().center() - rect().center());
}

TStatusWindow::~TStatusWindow() = default;

void TStatusWindow::ApplyLanguage(const std::string& language) {
  language_ = language;
  texts_ = &TextsFor(language);
  QFont font(texts_ == &kEnglishTexts ? kEnglishFonts : kKoreanFonts);
  font.setPixelSize(kFontPixels);
  setFont(font);
  lblVersion->setFont(font);
  font.setBold(true);
  lblProgramName->setFont(font);

  setWindowTitle(QString::fromUtf8(texts_->windowTitle));
  miAbout->setText(QString::fromUtf8(texts_->miAbout));
  miClose->setText(QString::fromUtf8(texts_->miClose));
  SetText(lblProgramName, QString::fromUtf8(texts_->programName));
  SetText(lblVersion, QString::fromUtf8(texts_->version));
  btnRestart->setText(QString::fromUtf8(texts_->btnRestart));
  SetText(lblPort, QString::fromUtf8(texts_->lblPort));
  SetText(lblStatus, QString::fromUtf8(texts_->lblStatus));
  btnOk->setText(QString::fromUtf8(texts_->btnOk));
  if (trayIcon_) trayIcon_->setToolTip(QString::fromUtf8(texts_->programName));
}

void TStatusWindow::ShowSettings(const std::string& language, std::int32_t port, bool fromFile) {
  ApplyLanguage(language);
  if (fromFile) SetText(lblPort, QString("%1 : <b>%2</b>").arg(lblPort->text()).arg(port));
}

void TStatusWindow::ShowVersion(std::string_view versionText) {
  SetText(lblVersion,
          lblVersion->text() + ' ' + QString::fromUtf8(versionText.data(), versionText.size()));
}

void TStatusWindow::ShowStatus(TServerStatus status, bool startUp) {
  const bool running = status == TServerStatus::Running;
  SetText(lblStatus,
          QString("%1 : <b>%2</b>")
              .arg(QString::fromUtf8(texts_->strStatusLabel),
                   QString::fromUtf8(running ? texts_->strStatusStart : texts_->strStatusStop)));
  if (startUp) {
    // Placed once, beside the running text; the exact name "Korean" sits it 1 px higher.
    imgStatus->move(lblStatus->x() + lblStatus->width() + 10,
                    lblStatus->y() - (language_ == "Korean" ? 2 : 1));
    return;
  }
  imgStatus->setPixmap(ListImage(running ? TListImage::RunningMark : TListImage::StoppedMark));
  if (!running) {
    // The restart pauses next with the server down: paint the stopped status
    // now and let the window system show it. User input waits, so that nothing
    // the user does runs in the middle of the restart.
    lblStatus->repaint();
    imgStatus->repaint();
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  }
}

void TStatusWindow::ShowFailure(std::string_view message) {
  QMessageBox box(QMessageBox::Critical, QString::fromUtf8(kApplicationTitle),
                  QString::fromUtf8(message.data(), message.size()), QMessageBox::Ok);
  box.exec();
}

void TStatusWindow::ShowAbout() {
  show();
  setWindowState(windowState() & ~Qt::WindowMinimized);
  raise();
  activateWindow();
}

void TStatusWindow::closeEvent(QCloseEvent* event) {
  // The program never ends by this close: with a tray the window goes back to
  // it, without one the close is a request to end, carried out as a command.
  event->ignore();
  if (WithTray()) {
    hide();
  } else if (OnCloseProgram) {
    OnCloseProgram();
  }
}

void TStatusWindow::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::WindowStateChange && isMinimized() && WithTray()) hide();
}

}  // namespace hvd
