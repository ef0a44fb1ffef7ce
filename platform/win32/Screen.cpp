// The Win32 side of TScreen: the cursor shows at once, and the forms keep it over their
// controls while it is set (WM_SETCURSOR in Form.cpp).
#include "platform/Screen.h"

#include <windows.h>

void TScreen::ShowNative(TCursor cursor) {
  ::SetCursor(LoadCursorW(nullptr, cursor == crHourGlass ? IDC_WAIT : IDC_ARROW));
}
