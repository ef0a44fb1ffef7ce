#include "platform/Dialogs.h"

#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QGuiApplication>
#include <QScreen>
#include <stdexcept>

#include "common/ErrorMessages.h"
#include "platform/Application.h"
#include "platform/Button.h"
#include "platform/Form.h"
#include "platform/Screen.h"
#include "support/WindowTesting.h"

namespace {

using zipfixtest::CloseBy;
using zipfixtest::ModalBox;
using zipfixtest::ModalBoxOf;

class Dialogs : public testing::Test {
 protected:
  void SetUp() override { Application->SetTitle("Test application title"); }
};

TEST_F(Dialogs, MessageDialogIsPlainAndClosesWithEnterEscOrOk) {
  for (CloseBy closeBy : {CloseBy::Enter, CloseBy::Escape, CloseBy::ClickOk}) {
    const ModalBox box =
        ModalBoxOf([] { ShowMessage("Street data zip codes are fine."); }, closeBy);
    ASSERT_TRUE(box.shown);
    EXPECT_EQ(box.caption, "Test application title");
    EXPECT_EQ(box.text, "Street data zip codes are fine.");
    EXPECT_EQ(box.icon, QMessageBox::NoIcon);
    EXPECT_EQ(box.buttons, std::vector<std::string>{"OK"});
    EXPECT_EQ(box.defaultButton, "OK");
  }
  Screen->SetCursor(crHourGlass);
  EXPECT_EQ(ModalBoxOf([] { ShowMessage("Busy"); }).cursor, crHourGlass);
  Screen->SetCursor(crDefault);
}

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
  EXPECT_NEAR(box.frame.center().x(), screen.center().x(), 1);
  EXPECT_NEAR(box.frame.center().y(), screen.center().y(), 1);

  const int lineHeight = QFontMetrics(QGuiApplication::font()).height();
  EXPECT_GT(box.textHeight, 2 * lineHeight);
  const ModalBox shortBox = ModalBoxOf([] { ShowMessage("Done"); });
  EXPECT_EQ(shortBox.textHeight, lineHeight);
}

TEST_F(Dialogs, ExceptionLeavingAHandlerShowsTheErrorBoxAndTheProgramGoesOn) {
  TForm form(nullptr);
  auto* button = new TButton(&form);
  form.ApplyDesign();
  int clicks = 0;
  button->OnClick = [&](TComponent*) {
    ++clicks;
    throw std::runtime_error("Table is in use");
  };

  const ModalBox box = ModalBoxOf([&] { button->Click(); }, CloseBy::ClickOk);
  ASSERT_TRUE(box.shown);
  EXPECT_EQ(box.caption, "Test application title");
  EXPECT_EQ(box.text, "Table is in use.");
  EXPECT_EQ(box.icon, QMessageBox::Critical);
  EXPECT_EQ(box.buttons, std::vector<std::string>{"OK"});

  button->OnClick = [&](TComponent*) {
    ++clicks;
    throw 42;
  };
  EXPECT_EQ(ModalBoxOf([&] { button->Click(); }, CloseBy::Escape).text,
            "An error of an unknown kind occurred.");

  button->OnClick = [&](TComponent*) { ++clicks; };
  EXPECT_FALSE(ModalBoxOf([&] { button->Click(); }).shown);
  EXPECT_EQ(clicks, 3);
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
