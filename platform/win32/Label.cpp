// The Win32 side of TLabel: the system's static text.
#include "platform/Label.h"

#include "platform/Form.h"
#include "platform/win32/Accessibility.h"
#include "platform/win32/Native.h"
#include "platform/win32/WideText.h"

void TLabel::CreateNative() {
  SetNative(MakeNativeControl(this, WC_STATICW, SS_LEFT | SS_NOPREFIX));
}

void TLabel::ShowCaptionNative() {
  // With a focus control, "&" marks the accelerator; without one, it shows.
  const HWND window = Win32Window(this);
  LONG style = GetWindowLongW(window, GWL_STYLE);
  style = focusControl_ != nullptr ? style & ~SS_NOPREFIX : style | SS_NOPREFIX;
  SetWindowLongW(window, GWL_STYLE, style);
  SetWindowTextW(window, Wide(caption_).c_str());
}

void TLabel::LinkNative() {
  if (focusControl_ == nullptr)
    return;
  // Just before the control in the window's order, where screen readers look for the name of
  // a control that has no text of its own; and its name said outright as well.
  const HWND control = Win32Window(focusControl_);
  const HWND before = GetWindow(control, GW_HWNDPREV);
  if (before != Win32Window(this))
    SetWindowPos(Win32Window(this), before != nullptr ? before : HWND_TOP, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  NameForScreenReaders(control, ShownCaption());
}

TSize TLabel::CaptionSize() const {
  const SIZE size = TextSize(Parent()->Native().font, Wide(caption_), focusControl_ != nullptr);
  return {size.cx, size.cy};
}
