// The program's pictures, painted here rather than loaded from files: the
// window's badge and the three 16 x 16 images of the image list.
#pragma once

#include <QPixmap>

namespace hvd {

// imgIcon: a red square lettered HVD, 32 x 32.
QPixmap ProgramBadge();

// The image list, by index.
enum class TListImage {
  TrayBadge = 0,    // a red circle lettered HVD: the tray icon
  RunningMark = 1,  // a green circle with a white check mark
  StoppedMark = 2,  // a red circle with a white exclamation mark
};
inline constexpr int kListImageSize = 16;
QPixmap ListImage(TListImage image);

}  // namespace hvd
