#include "platform/win32/Native.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/Application.h"
#include "platform/Button.h"
#include "platform/Control.h"
#include "platform/DirectoryListBox.h"
#include "platform/DriveComboBox.h"
#include "platform/Form.h"
#include "platform/Label.h"

namespace {

constexpr wchar_t kControlProperty[] = L"zipfix.control";
constexpr wchar_t kFormProperty[] = L"zipfix.form";

bool KeyDown(int key) {
  return (GetKeyState(key) & 0x8000) != 0;
}

// The controls of form that take part in Tab order, in that order, and can take the focus now.
std::vector<TControl*> FocusableInTabOrder(const TForm& form) {
  std::vector<TControl*> order;
  for (TControl* control : form.Controls()) {
    if (control->TabOrder() >= 0 && control->Enabled() && control->Visible())
      order.push_back(control);
  }
  std::stable_sort(order.begin(), order.end(),
                   [](auto* a, auto* b) { return a->TabOrder() < b->TabOrder(); });
  return order;
}

void MoveFocus(const TForm& form, TControl* from, bool backwards) {
  const std::vector<TControl*> order = FocusableInTabOrder(form);
  if (order.empty())
    return;
  const auto at = std::find(order.begin(), order.end(), from);
  const auto size = static_cast<std::ptrdiff_t>(order.size());
  std::ptrdiff_t next = 0;
  if (at != order.end())
    next = ((at - order.begin()) + (backwards ? size - 1 : 1)) % size;
  else if (backwards)
    next = size - 1;
  order[static_cast<std::size_t>(next)]->SetFocus();
}

// The letter a caption marks with "&" for Alt, upper case; 0 for none.
wchar_t AcceleratorOf(const std::string& caption) {
  for (std::size_t at = 0; at + 1 < caption.size(); ++at) {
    if (caption[at] != '&')
      continue;
    if (caption[at + 1] != '&')
      return static_cast<wchar_t>(std::toupper(static_cast<unsigned char>(caption[at + 1])));
    ++at;
  }
  return 0;
}

bool DroppedDown(TControl* control) {
  return dynamic_cast<TDriveComboBox*>(control) != nullptr &&
         SendMessageW(Win32Window(control), CB_GETDROPPEDSTATE, 0, 0) != 0;
}

}  // namespace

TNativeWindow::~TNativeWindow() {
  if (window != nullptr)
    DestroyWindow(window);
  if (font != nullptr)
    DeleteObject(font);
}

TNativeControl::~TNativeControl() {
  if (window != nullptr)
    DestroyWindow(window);
  if (pictures != nullptr)
    ImageList_Destroy(pictures);
}

void TNativeDeleter::operator()(TNativeApplication* native) const {
  delete native;
}
void TNativeDeleter::operator()(TNativeWindow* native) const {
  delete native;
}
void TNativeDeleter::operator()(TNativeControl* native) const {
  delete native;
}

HWND Win32Window(const TControl* control) {
  return control->Native().window;
}

HWND Win32Window(const TForm* form) {
  return form->Native().window;
}

TControl* ControlOf(HWND window) {
  for (HWND at = window; at != nullptr && (GetWindowLongW(at, GWL_STYLE) & WS_CHILD) != 0;
       at = GetParent(at)) {
    if (auto* control = static_cast<TControl*>(GetPropW(at, kControlProperty)))
      return control;
  }
  return nullptr;
}

TForm* FormOf(HWND window) {
  return window != nullptr ? static_cast<TForm*>(GetPropW(window, kFormProperty)) : nullptr;
}

void MarkFormWindow(HWND window, TForm* form) {
  SetPropW(window, kFormProperty, form);
}

TNativeHandle<TNativeControl> MakeNativeControl(TControl* control, const wchar_t* className,
                                                DWORD style, DWORD extendedStyle) {
  TNativeWindow& form = control->Parent()->Native();
  TNativeHandle<TNativeControl> native(new TNativeControl);
  native->window =
      CreateWindowExW(extendedStyle, className, L"", WS_CHILD | WS_VISIBLE | style, 0, 0, 0, 0,
                      form.window, reinterpret_cast<HMENU>(static_cast<INT_PTR>(form.nextId++)),
                      NativeApplication().instance, nullptr);
  if (native->window == nullptr)
    throw std::runtime_error("The system could not make a control of the window (error " +
                             std::to_string(GetLastError()) + ")");
  SetPropW(native->window, kControlProperty, control);
  SendMessageW(native->window, WM_SETFONT, reinterpret_cast<WPARAM>(form.font), FALSE);
  return native;
}

bool HandleFormKey(const MSG& message) {
  if (message.message != WM_KEYDOWN && message.message != WM_SYSKEYDOWN)
    return false;
  TForm* form = FormOf(GetAncestor(message.hwnd, GA_ROOT));
  if (form == nullptr)
    return false;
  TControl* control = ControlOf(message.hwnd);
  const bool shift = KeyDown(VK_SHIFT);
  const bool ctrl = KeyDown(VK_CONTROL);
  const bool alt = message.message == WM_SYSKEYDOWN || KeyDown(VK_MENU);
  const bool plain = !shift && !ctrl && !alt;

  switch (message.wParam) {
    case VK_TAB:
      if (ctrl || alt)
        return false;
      MoveFocus(*form, control, shift);
      return true;
    case VK_ESCAPE:
      // A dropped-down list takes its own Esc, and closes.
      if (!plain || DroppedDown(control))
        return false;
      form->HandleEscape();
      return true;
    case VK_RETURN:
      if (!plain || DroppedDown(control))
        return false;
      if (auto* button = dynamic_cast<TButton*>(control)) {
        button->Click();
      } else if (auto* list = dynamic_cast<TDirectoryListBox*>(control)) {
        const auto row = static_cast<int>(SendMessageW(Win32Window(list), LB_GETCURSEL, 0, 0));
        RunGuarded(list, form->ExceptionHandler(), [&] { list->OpenItem(row); });
      }
      return true;
    default:
      break;
  }
  if (!alt || ctrl || message.wParam < 'A' || message.wParam > 'Z')
    return false;
  for (TControl* other : form->Controls()) {
    const auto* label = dynamic_cast<const TLabel*>(other);
    if (label != nullptr && label->FocusControl() != nullptr &&
        AcceleratorOf(label->Caption()) == static_cast<wchar_t>(message.wParam)) {
      label->FocusControl()->SetFocus();
      return true;
    }
  }
  return false;
}

void ProcessMessages() {
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (message.message == WM_QUIT) {
      PostQuitMessage(static_cast<int>(message.wParam));
      return;
    }
    if (!HandleFormKey(message)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }
}

TNativeApplication& NativeApplication() {
  return Application->Native();
}

HFONT MessageFont(UINT dpi) {
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof metrics;
  if (!SystemParametersInfoForDpi(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0, dpi)) {
    // Systems before Windows 10 1607: the metrics at the system's density, scaled.
    SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
    const HDC screen = GetDC(nullptr);
    const int systemDpi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    metrics.lfMessageFont.lfHeight =
        MulDiv(metrics.lfMessageFont.lfHeight, static_cast<int>(dpi), systemDpi);
  }
  return CreateFontIndirectW(&metrics.lfMessageFont);
}

int LineHeight(HFONT font) {
  const HDC screen = GetDC(nullptr);
  const HGDIOBJ previous = SelectObject(screen, font);
  TEXTMETRICW metrics{};
  GetTextMetricsW(screen, &metrics);
  SelectObject(screen, previous);
  ReleaseDC(nullptr, screen);
  return metrics.tmHeight;
}

SIZE TextSize(HFONT font, const std::wstring& text, bool prefixes) {
  const HDC screen = GetDC(nullptr);
  const HGDIOBJ previous = SelectObject(screen, font);
  RECT area{0, 0, 0, 0};
  DrawTextW(screen, text.c_str(), static_cast<int>(text.size()), &area,
            DT_CALCRECT | DT_SINGLELINE | (prefixes ? 0u : DT_NOPREFIX));
  SelectObject(screen, previous);
  ReleaseDC(nullptr, screen);
  return {area.right - area.left, LineHeight(font)};
}
