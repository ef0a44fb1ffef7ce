// The Win32 side of TButton: the system's push button.
#include "platform/Button.h"

#include "platform/Form.h"
#include "platform/win32/Native.h"
#include "platform/win32/WideText.h"

void TButton::CreateNative() {
  SetNative(MakeNativeControl(this, WC_BUTTONW, BS_PUSHBUTTON | WS_TABSTOP));
}

std::string TButton::Caption() const {
  const HWND window = Win32Window(this);
  // One place more than the reported length, because GetWindowTextW counts the terminating null in
  // the size it is given; the resize then keeps only the characters copied, so "OK" needs three
  // places and ends as two.
  std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
  text.resize(
      static_cast<std::size_t>(GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
  return Utf8(text);
}

void TButton::SetCaption(const std::string& caption) {
  SetWindowTextW(Win32Window(this), Wide(caption).c_str());
}
