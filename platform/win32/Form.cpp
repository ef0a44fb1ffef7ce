// The Win32 side of TForm: a top-level window of its own class, owned by the application's
// window, in the system's message font at its density.
#include "platform/Form.h"

#include <algorithm>

#include "platform/Application.h"
#include "platform/Button.h"
#include "platform/Control.h"
#include "platform/DirectoryListBox.h"
#include "platform/DriveComboBox.h"
#include "platform/Label.h"
#include "platform/Screen.h"
#include "platform/win32/Native.h"
#include "platform/win32/WideText.h"

namespace {

constexpr DWORD kFormStyle = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
constexpr DWORD kFormExtendedStyle = WS_EX_CONTROLPARENT;

// A command of a control on the form: a click, a double-click on a folder, a drive chosen.
void ControlCommand(TForm& form, HWND child, WORD code) {
  TControl* control = ControlOf(child);
  if (auto* button = dynamic_cast<TButton*>(control); button != nullptr && code == BN_CLICKED) {
    button->Clicked();
  } else if (auto* list = dynamic_cast<TDirectoryListBox*>(control);
             list != nullptr && code == LBN_DBLCLK) {
    const auto row = static_cast<int>(SendMessageW(child, LB_GETCURSEL, 0, 0));
    RunGuarded(list, form.ExceptionHandler(), [&] { list->OpenItem(row); });
  } else if (auto* drives = dynamic_cast<TDriveComboBox*>(control);
             drives != nullptr && code == CBN_SELCHANGE && !drives->Showing()) {
    const auto index = static_cast<int>(SendMessageW(child, CB_GETCURSEL, 0, 0));
    RunGuarded(drives, form.ExceptionHandler(), [&] { drives->VolumeChosen(index); });
  }
}

void Activate(TForm& form, TNativeWindow& native) {
  HWND focus = native.lastFocus;
  if (focus == nullptr || !IsWindowEnabled(focus) || !IsWindowVisible(focus)) {
    focus = nullptr;
    int best = -1;
    for (TControl* control : form.Controls()) {
      if (control->TabOrder() >= 0 && control->Enabled() &&
          (best < 0 || control->TabOrder() < best)) {
        best = control->TabOrder();
        focus = Win32Window(control);
      }
    }
  }
  if (focus != nullptr)
    SetFocus(focus);
  form.Activated();
}

}  // namespace

LRESULT CALLBACK FormWindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  TForm* form = FormOf(window);
  if (form == nullptr)
    return DefWindowProcW(window, message, wParam, lParam);
  TNativeWindow& native = form->Native();
  switch (message) {
    case WM_COMMAND:
      if (lParam != 0)
        ControlCommand(*form, reinterpret_cast<HWND>(lParam), HIWORD(wParam));
      return 0;
    case WM_DRAWITEM: {
      const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
      if (item->CtlType == ODT_LISTBOX) {
        DrawFolderItem(*item);
        return TRUE;
      }
      break;
    }
    case WM_SIZE:
      if (wParam != SIZE_MINIMIZED)
        form->AlignControls();
      return 0;
    case WM_GETMINMAXINFO: {
      auto* limits = reinterpret_cast<MINMAXINFO*>(lParam);
      limits->ptMinTrackSize = {native.minimum.cx, native.minimum.cy};
      return 0;
    }
    case WM_ACTIVATE:
      if (LOWORD(wParam) == WA_INACTIVE) {
        const HWND focus = GetFocus();
        if (focus != nullptr && IsChild(window, focus))
          native.lastFocus = ControlOf(focus) != nullptr ? Win32Window(ControlOf(focus)) : focus;
        return 0;
      }
      if (HIWORD(wParam) == 0)  // not minimised
        Activate(*form, native);
      return 0;
    case WM_SETCURSOR:
      // The screen cursor overrides every control's own while it is set.
      if (Screen != nullptr && Screen->Cursor() != crDefault) {
        SetCursor(LoadCursorW(nullptr, IDC_WAIT));
        return TRUE;
      }
      break;
    case WM_SYSCOMMAND:
      // The main form minimises the program: the application's window, which takes its forms
      // with it, and is what the task bar restores.
      if ((wParam & 0xFFF0) == SC_MINIMIZE && Application != nullptr &&
          Application->MainForm() == form) {
        ShowWindow(Application->Native().window, SW_MINIMIZE);
        return 0;
      }
      break;
    case WM_DPICHANGED: {
      const auto* suggested = reinterpret_cast<const RECT*>(lParam);
      const HFONT font = MessageFont(HIWORD(wParam));
      for (TControl* control : form->Controls())
        SendMessageW(Win32Window(control), WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
      DeleteObject(native.font);
      native.font = font;
      SetWindowPos(window, nullptr, suggested->left, suggested->top,
                   suggested->right - suggested->left, suggested->bottom - suggested->top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
      form->DensityChanged();
      return 0;
    }
    case WM_CLOSE:
      ShowWindow(window, SW_HIDE);
      if (Application != nullptr && Application->MainForm() == form)
        ShowWindow(Application->Native().window, SW_HIDE);
      form->Closed();
      return 0;
    default:
      break;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

void TForm::CreateNative() {
  native_.reset(new TNativeWindow);
  native_->window = CreateWindowExW(kFormExtendedStyle, kFormClass, L"", kFormStyle, CW_USEDEFAULT,
                                    CW_USEDEFAULT, 0, 0, NativeApplication().window, nullptr,
                                    NativeApplication().instance, nullptr);
  if (native_->window == nullptr)
    throw std::runtime_error("The system could not make a window (error " +
                             std::to_string(GetLastError()) + ")");
  MarkFormWindow(native_->window, this);
  native_->font = MessageFont(GetDpiForWindow(native_->window));
}

std::string TForm::Caption() const {
  const int length = GetWindowTextLengthW(native_->window);
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  text.resize(static_cast<std::size_t>(GetWindowTextW(native_->window, text.data(), length + 1)));
  return Utf8(text);
}

void TForm::SetCaption(const std::string& caption) {
  SetWindowTextW(native_->window, Wide(caption).c_str());
}

TRect TForm::OuterRect() const {
  RECT outer{};
  GetWindowRect(native_->window, &outer);
  return {outer.left, outer.top, outer.right, outer.bottom};
}

TSize TForm::ClientSize() const {
  RECT client{};
  GetClientRect(native_->window, &client);
  return {client.right, client.bottom};
}

int TForm::FontLineHeight() const {
  return LineHeight(native_->font);
}

// The system sizes a window by its outer size, the frame its own: the stored sizes go as they
// are, whatever the frame.
void TForm::ResizeNative(TSize /*frame*/) {
  native_->minimum = {minimumOuterSize_.width, minimumOuterSize_.height};
  SetWindowPos(native_->window, nullptr, 0, 0, std::max(outerSize_.width, minimumOuterSize_.width),
               std::max(outerSize_.height, minimumOuterSize_.height),
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void TForm::MoveNative(int left, int top) {
  SetWindowPos(native_->window, nullptr, left, top, 0, 0,
               SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// The primary screen, in pixels at its own density.
TSize TForm::ScreenSize() const {
  return {GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
}

void TForm::ShowNative() {
  int show = SW_SHOW;
  const bool main = Application != nullptr && Application->MainForm() == this;
  if (main && !native_->shown) {
    // The launcher's request: maximised, or minimised without activation, are honoured.
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    GetStartupInfoW(&startup);
    if ((startup.dwFlags & STARTF_USESHOWWINDOW) != 0 &&
        (startup.wShowWindow == SW_SHOWMAXIMIZED || startup.wShowWindow == SW_SHOWMINNOACTIVE))
      show = startup.wShowWindow;
  }
  native_->shown = true;
  if (main) {
    ShowWindow(NativeApplication().window,
               show == SW_SHOWMINNOACTIVE ? SW_SHOWMINNOACTIVE : SW_SHOWNOACTIVATE);
    if (show == SW_SHOWMINNOACTIVE)
      return;
  }
  ShowWindow(native_->window, show);
  SetForegroundWindow(native_->window);
}

bool TForm::FrameSize(TSize& frame) const {
  RECT area{0, 0, 0, 0};
  AdjustWindowRectExForDpi(&area, kFormStyle, FALSE, kFormExtendedStyle,
                           GetDpiForWindow(native_->window));
  frame = {area.right - area.left, area.bottom - area.top};
  return true;
}

// The windows follow Tab order in the window's own order too, as screen readers walk them, each
// label just before the control it names (which takes the label's caption as its name).
void TForm::OrderTabsNative(const std::vector<TControl*>& order) {
  HWND previous = HWND_TOP;
  const auto place = [&](TControl* control) {
    SetWindowPos(Win32Window(control), previous, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    previous = Win32Window(control);
  };
  for (TControl* control : order) {
    for (TControl* other : controls_) {
      const auto* label = dynamic_cast<const TLabel*>(other);
      if (label != nullptr && label->FocusControl() == control)
        place(other);
    }
    place(control);
  }
}

void TForm::Close() {
  SendMessageW(native_->window, WM_CLOSE, 0, 0);
}

bool TForm::Visible() const {
  return IsWindowVisible(native_->window) != FALSE;
}

TControl* TForm::ActiveControl() const {
  // While the window is not active, the control that gets the focus when it is.
  const HWND focus = GetFocus();
  return ControlOf(focus != nullptr && IsChild(native_->window, focus) ? focus
                                                                       : native_->lastFocus);
}
