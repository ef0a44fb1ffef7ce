// Pictures of the Win32 backend's windows for review, as the system draws them: a form of the
// main window's design (its stored definition, with the folder list on the current folder), the
// message dialog and the default error box. Written as windows-main-window.bmp,
// windows-message-dialog.bmp and windows-error-box.bmp into the folder given.
#include <windows.h>

#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <string>

#include "platform/Application.h"
#include "platform/Button.h"
#include "platform/DirectoryListBox.h"
#include "platform/DriveComboBox.h"
#include "platform/Form.h"
#include "platform/Label.h"
#include "platform/win32/Native.h"
#include "support/Win32Testing.h"

namespace {

// The screen's pixels under window, frame included, as a 24-bit BMP file.
void SavePicture(HWND window, const std::string& file) {
  RECT area{};
  GetWindowRect(window, &area);
  const int width = area.right - area.left;
  const int height = area.bottom - area.top;
  const HDC screen = GetDC(nullptr);
  const HDC memory = CreateCompatibleDC(screen);
  const HBITMAP picture = CreateCompatibleBitmap(screen, width, height);
  const HGDIOBJ previous = SelectObject(memory, picture);
  BitBlt(memory, 0, 0, width, height, screen, area.left, area.top, SRCCOPY);
  SelectObject(memory, previous);

  BITMAPINFOHEADER header{};
  header.biSize = sizeof header;
  header.biWidth = width;
  header.biHeight = height;
  header.biPlanes = 1;
  header.biBitCount = 24;
  header.biCompression = BI_RGB;
  const int stride = (width * 3 + 3) & ~3;
  std::string pixels(static_cast<std::size_t>(stride) * static_cast<std::size_t>(height), '\0');
  GetDIBits(memory, picture, 0, static_cast<UINT>(height), pixels.data(),
            reinterpret_cast<BITMAPINFO*>(&header), DIB_RGB_COLORS);
  DeleteObject(picture);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);

  BITMAPFILEHEADER fileHeader{};
  fileHeader.bfType = 0x4D42;  // "BM"
  fileHeader.bfOffBits = sizeof fileHeader + sizeof header;
  fileHeader.bfSize = fileHeader.bfOffBits + static_cast<DWORD>(pixels.size());
  std::ofstream out(file, std::ios::binary);
  out.write(reinterpret_cast<const char*>(&fileHeader), sizeof fileHeader);
  out.write(reinterpret_cast<const char*>(&header), sizeof header);
  out.write(pixels.data(), static_cast<std::streamsize>(pixels.size()));
  if (!out)
    throw std::runtime_error("cannot write " + file);
}

// The main window's stored definition, in design values at 120 pixels per inch.
struct MainWindowDesign : TForm {
  explicit MainWindowDesign(TComponent* owner) : TForm(owner) {
    SetCaption("Fix Quorvel Zip Data");
    SetBounds(500, 229, 395, 298);
    SetDesignClientSize(387, 265);
    SetMinimumSize(387, 265);
    SetPosition(poScreenCenter);
    auto* label = new TLabel(this);
    label->SetBounds(24, 8, 123, 16);
    label->SetCaption("Street data directory:");
    auto* list = new TDirectoryListBox(this);
    list->SetBounds(24, 72, 337, 113);
    list->SetAnchors(akLeft | akTop | akRight | akBottom);
    list->SetTabOrder(0);
    label->SetFocusControl(list);
    auto* drives = new TDriveComboBox(this);
    drives->SetBounds(25, 40, 337, 22);
    drives->SetAnchors(akLeft | akTop | akRight);
    drives->SetTabOrder(1);
    drives->SetDirList(list);
    auto* fix = new TButton(this);
    fix->SetBounds(24, 208, 145, 41);
    fix->SetAnchors(akRight | akBottom);
    fix->SetCaption("Fix Zips");
    fix->SetTabOrder(2);
    auto* close = new TButton(this);
    close->SetBounds(216, 208, 145, 41);
    close->SetAnchors(akRight | akBottom);
    close->SetCaption("Close");
    close->SetTabOrder(3);
    close->SetCancel(true);
    ApplyDesign();
  }
};

std::string pictureFile;

// Takes the picture of the modal box that is up, then closes it.
void CALLBACK TakeModalBox(HWND, UINT, UINT_PTR timer, DWORD) {
  const HWND box = FindWindowW(L"#32770", nullptr);
  if (box == nullptr || !IsWindowVisible(box))
    return;
  KillTimer(nullptr, timer);
  RedrawWindow(box, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
  Sleep(300);
  SavePicture(box, pictureFile);
  PostMessageW(box, WM_COMMAND, IDOK, 0);
}

void ShowAndTake(const std::string& file, void (*show)()) {
  pictureFile = file;
  SetTimer(nullptr, 0, 500, TakeModalBox);
  show();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: win32-screenshots FOLDER\n", stderr);
    return 2;
  }
  const std::string folder = argv[1];
  TApplication application(argc, argv);
  Application->Initialize();
  Application->SetTitle("Quorvel Zip code file repair utility");
  MainWindowDesign* form = nullptr;
  Application->CreateForm(form);
  zipfixtest::ShowAndActivate(*form);
  zipfixtest::WaitFor([] { return false; });  // let it settle: the wait runs out
  SavePicture(Win32Window(form), folder + "\\windows-main-window.bmp");

  ShowAndTake(folder + "\\windows-message-dialog.bmp",
              [] { ShowMessage("Done - street data zip codes now have the correct format."); });
  ShowAndTake(folder + "\\windows-error-box.bmp", [] {
    Application->ShowException("Zip code -42 in record 7 does not fit in five characters");
  });
  return 0;
}
