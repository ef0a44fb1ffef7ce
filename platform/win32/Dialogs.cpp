// The Win32 side of the message dialog: a dialog of the system's own class, made for the text
// it shows, run modal over its owner.
#include "platform/Dialogs.h"

#include <algorithm>
#include <array>

#include "platform/Form.h"
#include "platform/win32/Native.h"
#include "platform/win32/WideText.h"

namespace {

// The text's control has the id a message box gives its text.
constexpr int kTextId = 0xFFFF;

struct DialogState {
  bool closed = false;
};

INT_PTR CALLBACK MessageDialogProcedure(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      SetWindowLongPtrW(dialog, DWLP_USER, lParam);
      return TRUE;
    case WM_COMMAND:
      // OK, Enter (the default button) and Esc, the close box and Alt+F4 (the cancel command).
      if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
        reinterpret_cast<DialogState*>(GetWindowLongPtrW(dialog, DWLP_USER))->closed = true;
        return TRUE;
      }
      break;
    default:
      break;
  }
  return FALSE;
}

// A dialog with no controls yet, which the caller fills and sizes in pixels.
HWND EmptyDialog(HWND owner, DialogState& state) {
  // DLGTEMPLATE, then no menu, the system's dialog class and no title, in words on a DWORD
  // boundary.
  alignas(4) std::array<WORD, 16> words{};
  DLGTEMPLATE& layout = *reinterpret_cast<DLGTEMPLATE*>(words.data());
  layout.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
  return CreateDialogIndirectParamW(NativeApplication().instance, &layout, owner,
                                    MessageDialogProcedure, reinterpret_cast<LPARAM>(&state));
}

}  // namespace

void ShowMessageDialog(const std::string& text, const std::string& caption, TForm* owner) {
  const HWND ownerWindow = owner != nullptr ? Win32Window(owner) : nullptr;
  DialogState state;
  const HWND dialog = EmptyDialog(ownerWindow, state);
  if (dialog == nullptr)
    throw std::runtime_error("The system could not show a message (error " +
                             std::to_string(GetLastError()) + ")");
  SetWindowTextW(dialog, Wide(caption).c_str());
  const UINT dpi = GetDpiForWindow(dialog);
  const HFONT font = MessageFont(dpi);
  const auto pixels = [&](int design) { return MulDiv(design, static_cast<int>(dpi), 96); };

  // The text wraps at words to at most half the screen's width.
  const std::wstring shown = Wide(text);
  const int widest = GetSystemMetrics(SM_CXSCREEN) / 2;
  RECT textArea{0, 0, widest, 0};
  const HDC screen = GetDC(nullptr);
  const HGDIOBJ previous = SelectObject(screen, font);
  DrawTextW(screen, shown.c_str(), static_cast<int>(shown.size()), &textArea,
            DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX | DT_EXPANDTABS);
  SelectObject(screen, previous);
  ReleaseDC(nullptr, screen);

  const int margin = pixels(16);
  const int buttonWidth = pixels(75);
  const int buttonHeight = pixels(23);
  const int clientWidth = std::max<int>(textArea.right, buttonWidth) + 2 * margin;
  const int clientHeight = textArea.bottom + buttonHeight + 2 * margin + pixels(12);

  const HINSTANCE instance = NativeApplication().instance;
  const HWND label = CreateWindowExW(
      0, WC_STATICW, shown.c_str(), WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOPREFIX | SS_EDITCONTROL,
      margin, margin, textArea.right, textArea.bottom, dialog,
      reinterpret_cast<HMENU>(static_cast<INT_PTR>(kTextId)), instance, nullptr);
  const HWND ok = CreateWindowExW(
      0, WC_BUTTONW, L"OK", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON,
      (clientWidth - buttonWidth) / 2, margin + textArea.bottom + margin, buttonWidth, buttonHeight,
      dialog, reinterpret_cast<HMENU>(static_cast<INT_PTR>(IDOK)), instance, nullptr);
  for (HWND control : {label, ok})
    SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);

  // Centred on the screen, frame included.
  RECT outer{0, 0, clientWidth, clientHeight};
  AdjustWindowRectExForDpi(&outer, static_cast<DWORD>(GetWindowLongW(dialog, GWL_STYLE)), FALSE,
                           static_cast<DWORD>(GetWindowLongW(dialog, GWL_EXSTYLE)), dpi);
  const int outerWidth = outer.right - outer.left;
  const int outerHeight = outer.bottom - outer.top;
  SetWindowPos(dialog, HWND_TOP, std::max(0, (GetSystemMetrics(SM_CXSCREEN) - outerWidth) / 2),
               std::max(0, (GetSystemMetrics(SM_CYSCREEN) - outerHeight) / 2), outerWidth,
               outerHeight, 0);

  // Modal: the owner takes no input until the dialog is closed, and gets the activation back
  // before the dialog goes, so that it is the window that was active before.
  if (ownerWindow != nullptr)
    EnableWindow(ownerWindow, FALSE);
  ShowWindow(dialog, SW_SHOW);
  SetFocus(ok);
  MSG message;
  bool quit = false;
  while (!state.closed) {
    if (GetMessageW(&message, nullptr, 0, 0) <= 0) {
      quit = true;
      break;
    }
    if (!IsDialogMessageW(dialog, &message)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }
  if (ownerWindow != nullptr)
    EnableWindow(ownerWindow, TRUE);
  DestroyWindow(dialog);
  DeleteObject(font);
  if (quit)
    PostQuitMessage(static_cast<int>(message.wParam));
}
