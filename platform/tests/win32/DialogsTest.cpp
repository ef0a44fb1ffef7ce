// The message dialog and the default error box of the Win32 backend: what it shows its own way
// (the rules that hold on every toolkit are in ../MessageBoxesTest.cpp).
#include "platform/Dialogs.h"

#include <gtest/gtest.h>

#include "platform/Application.h"
#include "platform/Button.h"
#include "platform/Form.h"
#include "platform/win32/Native.h"
#include "support/Win32Testing.h"

namespace {

using zipfixtest::ModalBox;
using zipfixtest::ModalBoxOf;

class Dialogs : public testing::Test {
 protected:
  // The one application object outlives each test, so the title is set anew each time rather than
  // left as another test had it.
  void SetUp() override { Application->SetTitle("Test application title"); }
};

TEST_F(Dialogs, MessageDialogStandsCentredAndWrapsAtHalfTheScreen) {
  const int screenWidth = GetSystemMetrics(SM_CXSCREEN);
  const int screenHeight = GetSystemMetrics(SM_CYSCREEN);
  std::string text;
  for (int word = 0; word < 60; ++word)
    text += "wrapping ";
  const ModalBox box = ModalBoxOf([&] { ShowMessage(text); });
  ASSERT_TRUE(box.shown);
  EXPECT_EQ(box.text, text);
  // The upper limit: no line of the text may be wider than half the screen.
  EXPECT_LE(box.textWidth, screenWidth / 2);
  const HFONT font = MessageFont(96);
  const int word = TextSize(font, L"wrapping ", false).cx;
  const int line = LineHeight(font);
  DeleteObject(font);
  // Lines break between words, so the widest one can fall short of the limit by part of a word. On
  // a screen 1024 wide with a word of 50, a width from 413 to 512 passes, which a box that wraps
  // much earlier would fail.
  EXPECT_GT(box.textWidth, screenWidth / 2 - 2 * word);
  EXPECT_GT(box.textHeight, 2 * line);
  // One pixel of tolerance covers the halving of odd sizes in whole numbers.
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
    // Read as soon as the dialog call returns, before the test itself pumps messages.
    ownerEnabled = IsWindowEnabled(Win32Window(&form)) != FALSE;
  });
  EXPECT_TRUE(box.shown);
  EXPECT_TRUE(ownerEnabled);
  EXPECT_TRUE(zipfixtest::WaitFor([&] { return GetActiveWindow() == Win32Window(&form); }))
      << "the window that was active before is active again";
}

TEST_F(Dialogs, MessageTextShowsItsAmpersandsAsTheyAre) {
  // The text is read back from the control itself, so ampersands doubled on the way in would be
  // found here as "Tom && Jerry &&&&".
  EXPECT_EQ(ModalBoxOf([] { ShowMessage("Tom & Jerry &&"); }).text, "Tom & Jerry &&");
}

}  // namespace
