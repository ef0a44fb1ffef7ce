// The message dialog and the default error box of the Win32 backend.
#include "platform/Dialogs.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "platform/Application.h"
#include "platform/Button.h"
#include "platform/Form.h"
#include "platform/Screen.h"
#include "platform/win32/Native.h"
#include "support/Win32Testing.h"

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
    EXPECT_FALSE(box.anyIcon);
    EXPECT_EQ(box.buttons, std::vector<std::string>{"OK"});
    EXPECT_EQ(box.defaultButton, "OK");
  }
  Screen->SetCursor(crHourGlass);
  EXPECT_EQ(ModalBoxOf([] { ShowMessage("Busy"); }).cursor, crHourGlass);
  Screen->SetCursor(crDefault);
}

TEST_F(Dialogs, MessageDialogStandsCentredAndWrapsAtHalfTheScreen) {
  const int screenWidth = GetSystemMetrics(SM_CXSCREEN);
  const int screenHeight = GetSystemMetrics(SM_CYSCREEN);
  std::string text;
  for (int word = 0; word < 60; ++word)
    text += "wrapping ";
  const ModalBox box = ModalBoxOf([&] { ShowMessage(text); });
  ASSERT_TRUE(box.shown);
  EXPECT_EQ(box.text, text);
  EXPECT_LE(box.textWidth, screenWidth / 2);
  const HFONT font = MessageFont(96);
  const int word = TextSize(font, L"wrapping ", false).cx;
  const int line = LineHeight(font);
  DeleteObject(font);
  EXPECT_GT(box.textWidth, screenWidth / 2 - 2 * word);
  EXPECT_GT(box.textHeight, 2 * line);
  EXPECT_NEAR((box.frame.left + box.frame.right) / 2, screenWidth / 2, 1);
  EXPECT_NEAR((box.frame.top + box.frame.bottom) / 2, screenHeight / 2, 1);

  const ModalBox shortBox = ModalBoxOf([] { ShowMessage("Done"); });
  EXPECT_EQ(shortBox.textHeight, line);
}

TEST_F(Dialogs, MessageDialogKeepsItsOwnerFromInputUntilClosed) {
  TForm form(nullptr);
  auto* button = new TButton(&form);
  button->SetTabOrder(0);
  form.ApplyDesign();
  zipfixtest::ShowAndActivate(form);
  bool ownerEnabled = true;
  const ModalBox box = ModalBoxOf([&] {
    ShowMessageDialog("Over the form", "Caption", &form);
    ownerEnabled = IsWindowEnabled(Win32Window(&form)) != FALSE;
  });
  EXPECT_TRUE(box.shown);
  EXPECT_TRUE(ownerEnabled);
  EXPECT_TRUE(zipfixtest::WaitFor([&] { return GetActiveWindow() == Win32Window(&form); }))
      << "the window that was active before is active again";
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
  EXPECT_TRUE(box.stopIcon);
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

TEST_F(Dialogs, MessageTextShowsItsAmpersandsAsTheyAre) {
  EXPECT_EQ(ModalBoxOf([] { ShowMessage("Tom & Jerry &&"); }).text, "Tom & Jerry &&");
}

}  // namespace
