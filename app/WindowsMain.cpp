// The entry point of the Windows program, which has no window yet: zipfix.com (the console
// subsystem) runs the command line; zipfix.exe (the window subsystem) does too when a console
// started it with arguments, and otherwise says that the window is still to come.

#include <windows.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "app/CommandLine.h"

namespace {

constexpr std::string_view kNoWindowMessage =
    "This build of zipfix has no window yet. From cmd.exe or PowerShell, 'zipfix --fix FOLDER' "
    "repairs the street data in FOLDER, and 'zipfix --help' lists the options.";

std::string Utf8(const wchar_t* text) {
  const int length = ::WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string narrow(static_cast<std::size_t>(length > 0 ? length - 1 : 0), '\0');
  if (length > 1)
    ::WideCharToMultiByte(CP_UTF8, 0, text, -1, narrow.data(), length, nullptr, nullptr);
  return narrow;
}

#ifdef ZIPFIX_WINDOW_SUBSYSTEM
// A program of the window subsystem has no console: it takes the one of the program that started
// it, where there is one, so that its output shows there (the prompt does not wait for it:
// zipfix.com is the program for consoles).
bool UseParentConsole() {
  if (!::AttachConsole(ATTACH_PARENT_PROCESS))
    return false;
  std::FILE* ignored = nullptr;
  ::freopen_s(&ignored, "CONOUT$", "w", stdout);
  ::freopen_s(&ignored, "CONOUT$", "w", stderr);
  return true;
}
#endif

}  // namespace

int wmain(int argc, wchar_t* argv[]) {
  // The program's text is UTF-8; the console shows it as such.
  ::SetConsoleOutputCP(CP_UTF8);
  std::vector<std::string> utf8;
  for (int i = 1; i < argc; ++i)
    utf8.push_back(Utf8(argv[i]));
  const std::vector<std::string_view> arguments(utf8.begin(), utf8.end());
#ifdef ZIPFIX_WINDOW_SUBSYSTEM
  if (arguments.empty() || !UseParentConsole()) {
    const std::wstring text(kNoWindowMessage.begin(), kNoWindowMessage.end());
    ::MessageBoxW(nullptr, text.c_str(), L"Quorvel Zip code file repair utility",
                  MB_OK | MB_ICONINFORMATION);
    return 1;
  }
#else
  if (arguments.empty()) {
    std::fprintf(stderr, "zipfix: %.*s\n", static_cast<int>(kNoWindowMessage.size()),
                 kNoWindowMessage.data());
    return 1;
  }
#endif
  // The help and the hints name the program as it was started, so that what they suggest works
  // there.
  return RunCommandLine(argc > 0 ? Utf8(argv[0]) : "zipfix", arguments, ZIPFIX_VERSION);
}
