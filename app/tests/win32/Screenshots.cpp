// Pictures of the Windows program's windows for review, as the system draws them: the main window
// at rest on a street data folder with the table, the message dialog and the default error box.
// Written as windows-main-window.bmp, windows-message-dialog.bmp and windows-error-box.bmp into
// the folder given. Run by scripts/screenshots, under Wine on a virtual X display.
#include <windows.h>

#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <string>

#include "app/frmMain.h"
#include "platform/Application.h"
#include "platform/Files.h"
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
    std::fputs("usage: zipfix-screenshots FOLDER\n", stderr);
    return 2;
  }
  const std::string folder = argv[1];
  TApplication application(argc, argv);
  Application->Initialize();
  Application->SetTitle("Quorvel Zip code file repair utility");
  // A street data folder with the table, as an operator would see it.
  const zipfixtest::ScratchFolder streets;
  const std::string data = streets.MakeFolder("Quorvel\\StreetData");
  for (const char* year : {"2023", "2024", "Archive"})
    streets.MakeFolder(std::string("Quorvel\\StreetData\\") + year);
  streets.MakeFile("Quorvel\\StreetData\\zip.dbf");
  Application->SetExeName(JoinPath(data, "zipfix.exe"));

  TMainForm* form = nullptr;
  Application->CreateForm(form);
  zipfixtest::ShowAndActivate(*form);
  zipfixtest::WaitFor([] { return false; });  // let it settle: the wait runs out
  SavePicture(Win32Window(form), folder + "\\windows-main-window.bmp");

  ShowAndTake(folder + "\\windows-message-dialog.bmp",
              [] { ShowMessage("Done - street data zip codes now have the correct format."); });
  ShowAndTake(folder + "\\windows-error-box.bmp", [] {
    Application->ShowException("Field altering can only occur on Paradox or dBASE tables");
  });
  return 0;
}
