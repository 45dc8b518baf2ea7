/*
 * Paints the program's pictures at run time onto transparent pixmaps rather than loading them from
 * files. ProgramBadge draws the 32 x 32 lettered square. ListImage picks one of three 16 x 16
 * images by TListImage: each starts as a rimmed Disc, and Letter or a white mark is then drawn
 * over it.
 */
#include "desktop/status_images.h"

#include <QPainter>

namespace hvd {

namespace {

const QColor kRed(206, 32, 41);
const QColor kDarkRed(150, 18, 24);
const QColor kGreen(40, 160, 64);
const QColor kDarkGreen(24, 110, 42);

// A new QPixmap's contents are undefined, so it is filled transparent first; corners outside the
// disc or rounded square stay see-through.
QPixmap Blank(int size) {
  QPixmap pixmap(size, size);
  pixmap.fill(Qt::transparent);
  return pixmap;
}

// White bold letters filling `box` as far as their width allows.
void Letter(QPainter& painter, const QRectF& box, const QString& text, int pixelSize) {
  QFont font({"DejaVu Sans", "Tahoma"});
  font.setBold(true);
  font.setPixelSize(pixelSize);
  font.setStretch(QFont::SemiCondensed);
  painter.setFont(font);
  painter.setPen(Qt::white);
  painter.drawText(box, Qt::AlignCenter, text);
}

QPixmap Disc(const QColor& fill, const QColor& rim) {
  QPixmap pixmap = Blank(kListImageSize);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(rim, 1));
  painter.setBrush(fill);
  // The half-pixel offset and size minus one keep the 1 px rim inside the pixmap: for 16, the
  // ellipse spans 0.5 to 15.5.
  painter.drawEllipse(QRectF(0.5, 0.5, kListImageSize - 1, kListImageSize - 1));
  return pixmap;
}

}  // namespace

QPixmap ProgramBadge() {
  QPixmap pixmap = Blank(32);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(kDarkRed, 1));
  painter.setBrush(kRed);
  painter.drawRoundedRect(QRectF(0.5, 0.5, 31, 31), 3, 3);
  Letter(painter, QRectF(0, 0, 32, 32), "HVD", 11);
  return pixmap;
}

QPixmap ListImage(TListImage image) {
  switch (image) {
    case TListImage::TrayBadge: {
      QPixmap pixmap = Disc(kRed, kDarkRed);
      QPainter painter(&pixmap);
      painter.setRenderHint(QPainter::Antialiasing);
      Letter(painter, QRectF(0, 0, kListImageSize, kListImageSize), "HVD", 6);
      return pixmap;
    }
    case TListImage::RunningMark: {
      QPixmap pixmap = Disc(kGreen, kDarkGreen);
      QPainter painter(&pixmap);
      painter.setRenderHint(QPainter::Antialiasing);
      painter.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
      painter.drawPolyline(QPolygonF({{4.0, 8.5}, {7.0, 11.5}, {12.0, 5.0}}));
      return pixmap;
    }
    case TListImage::StoppedMark: {
      QPixmap pixmap = Disc(kRed, kDarkRed);
      QPainter painter(&pixmap);
      painter.setRenderHint(QPainter::Antialiasing);
      painter.setPen(Qt::NoPen);
      painter.setBrush(Qt::white);
      // The bar spans y 3 to 10 and the dot y 11 to 13, both centred on x 8.
      painter.drawRoundedRect(QRectF(7, 3, 2, 7), 1, 1);
      painter.drawEllipse(QRectF(7, 11, 2, 2));
      return pixmap;
    }
  }
  // Reached only for a value outside the three enumerators; it gives an empty transparent image.
  return Blank(kListImageSize);
}

}  // namespace hvd
