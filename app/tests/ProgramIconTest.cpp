// The program's icon: the set of pictures built into it, as the window system gets it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QColorSpace>
#include <QIcon>
#include <QImage>

#include "app/ProgramIcon.h"
#include "app/zipfix.xpm"
#include "platform/Application.h"

namespace {

TEST(ProgramIcon, EverySizeOfTheIconThemeIsDrawnAndTheSmallestIsThePictureDrawnAtItsSize) {
  Application->SetIcon(ProgramIconPictures());
  const QIcon icon = QApplication::windowIcon();
  const QList<QSize> sizes = {{16, 16}, {32, 32}, {48, 48}, {64, 64}, {128, 128}, {256, 256}};
  ASSERT_EQ(icon.availableSizes(), sizes);
  for (const QSize& size : sizes) {
    const QImage picture = icon.pixmap(size).toImage();
    EXPECT_EQ(picture.size(), size);
    EXPECT_TRUE(picture.hasAlphaChannel()) << "the corners show what lies behind";
  }
  const QImage drawn = QImage(zipfix_xpm).convertToFormat(QImage::Format_ARGB32_Premultiplied);
  QImage shown =
      icon.pixmap(QSize(16, 16)).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
  shown.setColorSpace(drawn.colorSpace());  // the PNG file names sRGB, the XPM nothing
  EXPECT_EQ(shown, drawn);
}

}  // namespace
