// The Win32 side of TApplication: the application's own window, the event loop, the default
// error box.
#include "platform/Application.h"

#include <windows.h>
// After windows.h, which they build on.
#include <objbase.h>
#include <shellapi.h>

#include <stdexcept>

#include "common/ErrorMessages.h"
#include "platform/Dialogs.h"
#include "platform/Form.h"
#include "platform/win32/Native.h"
#include "platform/win32/WideText.h"

namespace {

constexpr wchar_t kApplicationClass[] = L"ZipfixApplication";

// The application's window stands for the program in the task bar: its Close ends the program
// as the main form's does, and activating it activates the main form.
LRESULT CALLBACK ApplicationWindowProcedure(HWND window, UINT message, WPARAM wParam,
                                            LPARAM lParam) {
  TForm* main = Application != nullptr ? Application->MainForm() : nullptr;
  switch (message) {
    case WM_CLOSE:
      if (main != nullptr)
        main->Close();
      return 0;
    case WM_ACTIVATE:
      if (LOWORD(wParam) != WA_INACTIVE && main != nullptr && main->Visible() &&
          IsWindowEnabled(Win32Window(main))) {
        SetActiveWindow(Win32Window(main));
        return 0;
      }
      break;
    default:
      break;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

// The system's folder picture: its stock picture, or (where the system has none, as Wine 8)
// the one the shell shows for a folder.
HICON FolderPicture(bool open) {
  SHSTOCKICONINFO stock{};
  stock.cbSize = sizeof stock;
  if (SUCCEEDED(SHGetStockIconInfo(open ? SIID_FOLDEROPEN : SIID_FOLDER,
                                   SHGSI_ICON | SHGSI_SMALLICON, &stock)) &&
      stock.hIcon != nullptr)
    return stock.hIcon;
  SHFILEINFOW shown{};
  const UINT flags =
      SHGFI_ICON | SHGFI_SMALLICON | SHGFI_USEFILEATTRIBUTES | (open ? SHGFI_OPENICON : 0u);
  return SHGetFileInfoW(L"folder", FILE_ATTRIBUTE_DIRECTORY, &shown, sizeof shown, flags) != 0
             ? shown.hIcon
             : nullptr;
}

}  // namespace

TNativeApplication::TNativeApplication() : instance(GetModuleHandleW(nullptr)) {
  // The system's accessibility and shell calls want the component object model on the
  // window thread.
  comInitialised = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
  // Where the program carries no manifest that says so (the tests), per-monitor density
  // awareness from here; with one, this fails and changes nothing.
  SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
  INITCOMMONCONTROLSEX controls{sizeof controls,
                                ICC_STANDARD_CLASSES | ICC_USEREX_CLASSES | ICC_LISTVIEW_CLASSES};
  InitCommonControlsEx(&controls);

  icon = LoadIconW(instance, L"MAINICON");
  if (icon == nullptr)
    icon = LoadIconW(nullptr, IDI_APPLICATION);
  folderClosed = FolderPicture(false);
  folderOpen = FolderPicture(true);

  WNDCLASSEXW formClass{};
  formClass.cbSize = sizeof formClass;
  formClass.style = CS_DBLCLKS;
  formClass.lpfnWndProc = FormWindowProcedure;
  formClass.hInstance = instance;
  formClass.hIcon = icon;
  formClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  formClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  formClass.lpszClassName = kFormClass;
  WNDCLASSEXW applicationClass = formClass;
  applicationClass.lpfnWndProc = ApplicationWindowProcedure;
  applicationClass.lpszClassName = kApplicationClass;
  if (RegisterClassExW(&formClass) == 0 || RegisterClassExW(&applicationClass) == 0)
    throw std::runtime_error("The system could not register the program's windows (error " +
                             std::to_string(GetLastError()) + ")");

  // Never larger than nothing: it is seen only as the task-bar entry, and shown with the main
  // form.
  window = CreateWindowExW(0, kApplicationClass, L"",
                           WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX, 0, 0, 0, 0, nullptr,
                           nullptr, instance, nullptr);
}

TNativeApplication::~TNativeApplication() {
  if (window != nullptr)
    DestroyWindow(window);
  for (HICON picture : {folderClosed, folderOpen}) {
    if (picture != nullptr)
      DestroyIcon(picture);
  }
  UnregisterClassW(kFormClass, instance);
  UnregisterClassW(kApplicationClass, instance);
  if (comInitialised)
    CoUninitialize();
}

void TApplication::CreateNative(int& /*argc*/, char** /*argv*/) {
  native_.reset(new TNativeApplication);
}

void TApplication::Initialize() {}

void TApplication::SetTitleNative() {
  SetWindowTextW(native_->window, Wide(title_).c_str());
}

void TApplication::SetIcon(const char* const* /*xpmPicture*/) {}
void TApplication::SetIcon(const std::vector<std::string>& /*pictureFiles*/) {}
void TApplication::SetVersion(const std::string& /*version*/) {}
void TApplication::SetDesktopEntry(const std::string& /*name*/) {}

void TApplication::Run() {
  if (mainForm_ == nullptr)
    return;
  mainForm_->Show();
  running_ = true;
  MSG message;
  while (mainForm_ != nullptr && mainForm_->Visible() && GetMessageW(&message, nullptr, 0, 0) > 0) {
    if (!HandleFormKey(message)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }
  running_ = false;
}

void TApplication::Terminate() {
  if (running_)
    PostQuitMessage(0);
}

void TApplication::ShowException(const std::string& message) {
  const HWND owner = mainForm_ != nullptr ? Win32Window(mainForm_) : nullptr;
  MessageBoxW(owner, Wide(ErrorBoxText(message)).c_str(), Wide(title_).c_str(),
              MB_OK | MB_ICONSTOP);
}

std::string TApplication::ExeNameNative() const {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length < path.size()) {
      path.resize(length);
      return Utf8(path);
    }
    path.resize(path.size() * 2);
  }
}
