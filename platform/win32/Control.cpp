// The Win32 side of TControl.
#include "platform/Control.h"

#include "platform/Form.h"
#include "platform/win32/Native.h"

void TControl::PlaceNative(const TRect& rect) {
  // A drop-down list's window reaches down over its list as well.
  SetWindowPos(native_->window, nullptr, rect.left, rect.top, rect.Width(),
               rect.Height() + native_->dropHeight, SWP_NOZORDER | SWP_NOACTIVATE);
}

void TControl::NameNative() {}

bool TControl::Enabled() const {
  return IsWindowEnabled(native_->window) != FALSE;
}

void TControl::SetEnabled(bool enabled) {
  // The system leaves the focus on a control it disables, where no key reaches anything; the
  // focus goes on to the next control in Tab order, as it does on a dialog.
  const bool hadFocus = !enabled && Focused();
  EnableWindow(native_->window, enabled ? TRUE : FALSE);
  if (!hadFocus)
    return;
  TControl* after = nullptr;
  TControl* first = nullptr;
  for (TControl* control : parent_->Controls()) {
    if (control == this || control->TabOrder() < 0 || !control->Enabled())
      continue;
    if (first == nullptr || control->TabOrder() < first->TabOrder())
      first = control;
    if (control->TabOrder() > tabOrder_ &&
        (after == nullptr || control->TabOrder() < after->TabOrder()))
      after = control;
  }
  if (TControl* next = after != nullptr ? after : first)
    next->SetFocus();
}

bool TControl::Visible() const {
  return IsWindowVisible(native_->window) != FALSE;
}

bool TControl::Focused() const {
  const HWND focus = GetFocus();
  return focus != nullptr && (focus == native_->window || IsChild(native_->window, focus));
}

void TControl::SetFocus() {
  // Only controls that Tab reaches take the focus: not a label.
  if ((GetWindowLongW(native_->window, GWL_STYLE) & WS_TABSTOP) == 0)
    return;
  TNativeWindow& form = parent_->Native();
  form.lastFocus = native_->window;
  // Only the active window's controls take the focus at once; the others get it when their
  // window is activated.
  if (GetActiveWindow() == form.window)
    ::SetFocus(native_->window);
}
