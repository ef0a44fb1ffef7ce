// The screen cursor of the Win32 backend: the hourglass over every window of the program.
#include "platform/Screen.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "platform/Button.h"
#include "platform/Form.h"
#include "platform/win32/Native.h"

namespace {

// What a control's window answers when the system asks which cursor to show over it.
HCURSOR CursorOver(HWND control) {
  SendMessageW(control, WM_SETCURSOR, reinterpret_cast<WPARAM>(control),
               MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
  return GetCursor();
}

TEST(ScreenCursor, HourGlassOverridesEveryControlUntilSetBack) {
  TForm form(nullptr);
  auto* button = new TButton(&form);
  form.ApplyDesign();
  form.Show();
  const HCURSOR wait = LoadCursorW(nullptr, IDC_WAIT);

  ASSERT_NE(Screen, nullptr);
  EXPECT_EQ(Screen->Cursor(), crDefault);
  Screen->SetCursor(crHourGlass);
  EXPECT_EQ(GetCursor(), wait);
  EXPECT_EQ(CursorOver(Win32Window(button)), wait);
  Screen->SetCursor(crDefault);
  EXPECT_NE(CursorOver(Win32Window(button)), wait);
  EXPECT_THROW(Screen->SetCursor(-3), std::invalid_argument);
  EXPECT_EQ(Screen->Cursor(), crDefault);
}

}  // namespace
