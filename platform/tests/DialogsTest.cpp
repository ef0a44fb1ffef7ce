#include "platform/Dialogs.h"

#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QGuiApplication>
#include <QScreen>
#include <stdexcept>
#include <string>

#include "platform/Application.h"
#include "support/WindowTesting.h"

namespace {

using zipfixtest::ModalBox;
using zipfixtest::ModalBoxOf;

class Dialogs : public testing::Test {
 protected:
  void SetUp() override { Application->SetTitle("Test application title"); }
};

TEST_F(Dialogs, MessageDialogStandsCentredAndWrapsAtHalfTheScreen) {
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  std::string text;
  for (int word = 0; word < 60; ++word)
    text += "wrapping ";
  const ModalBox box = ModalBoxOf([&] { ShowMessage(text); });
  ASSERT_TRUE(box.shown);
  EXPECT_EQ(box.text, text);
  EXPECT_LE(box.textWidth, screen.width() / 2);
  EXPECT_GT(
      box.textWidth,
      screen.width() / 2 -
          QFontMetrics(QGuiApplication::font()).horizontalAdvance(QStringLiteral("wrapping ")));
  const QRect frame(box.frame.left, box.frame.top, box.frame.Width(), box.frame.Height());
  EXPECT_NEAR(frame.center().x(), screen.center().x(), 1);
  EXPECT_NEAR(frame.center().y(), screen.center().y(), 1);

  const int lineHeight = QFontMetrics(QGuiApplication::font()).height();
  EXPECT_GT(box.textHeight, 2 * lineHeight);
  const ModalBox shortBox = ModalBoxOf([] { ShowMessage("Done"); });
  EXPECT_EQ(shortBox.textHeight, lineHeight);
}

TEST_F(Dialogs, ErrorBoxShowsMarkupAsPlainText) {
  const ModalBox box = ModalBoxOf([] {
    try {
      throw std::runtime_error("<b>zip.dbf</b> & <i>more</i>");
    } catch (...) {
      Application->HandleException(nullptr);
    }
  });
  EXPECT_EQ(box.text, "<b>zip.dbf</b> & <i>more</i>.");
}

}  // namespace
