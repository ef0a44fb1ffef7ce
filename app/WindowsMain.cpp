// The entry point of the Windows program. zipfix.exe (the window subsystem) opens the main window
// when started without arguments, and runs the command line when a console started it with
// some; zipfix.com (the console subsystem) runs the command line, and without arguments starts
// zipfix.exe beside it, so that "zipfix" typed alone opens the window as it does on Linux.

#include <windows.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "app/CommandLine.h"
#include "app/ExitStatus.h"

#ifdef ZIPFIX_WINDOW_SUBSYSTEM
#include "app/WindowStartup.h"
#endif

namespace {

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

#else
std::wstring OwnPath() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length =
        ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length < path.size()) {
      path.resize(length);
      return path;
    }
    path.resize(path.size() * 2);
  }
}

// Starts zipfix.exe from zipfix.com's folder and returns at once, as the console does for every
// window program.
int StartWindowProgram() {
  std::wstring program = OwnPath();
  program.replace(program.size() - 4, 4, L".exe");
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started{};
  if (!::CreateProcessW(program.c_str(), nullptr, nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &started)) {
    const DWORD error = ::GetLastError();
    wchar_t* text = nullptr;
    ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string reason = text != nullptr ? Utf8(text) : "error " + std::to_string(error);
    ::LocalFree(text);
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r'))
      reason.pop_back();
    std::fprintf(stderr,
                 "zipfix: the window is zipfix.exe, which could not be started from %s: %s\n",
                 Utf8(program.c_str()).c_str(), reason.c_str());
    return kExitFailed;
  }
  ::CloseHandle(started.hThread);
  ::CloseHandle(started.hProcess);
  return 0;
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
  if (arguments.empty()) {
    // The icon, the version record and the manifest are the program's resources (zipfix.rc).
    int windowArgc = 0;
    char* windowArgv[] = {nullptr};
    return RunMainWindow(windowArgc, windowArgv);
  }
  if (!UseParentConsole()) {
    // Started with arguments from a shortcut or by a drop on its icon: what the command line
    // said would go nowhere.
    constexpr std::string_view kConsoleOnly =
        "zipfix takes arguments only in a console: from cmd.exe or PowerShell, 'zipfix --fix "
        "FOLDER' repairs the street data in FOLDER, and 'zipfix --help' lists the options. "
        "Started without arguments, zipfix opens its window.";
    const std::wstring text(kConsoleOnly.begin(), kConsoleOnly.end());
    const std::string title = kApplicationTitle;
    ::MessageBoxW(nullptr, text.c_str(), std::wstring(title.begin(), title.end()).c_str(),
                  MB_OK | MB_ICONINFORMATION);
    return kExitUsage;
  }
#else
  if (arguments.empty())
    return StartWindowProgram();
#endif
  // The help and the hints name the program as it was started, so that what they suggest works
  // there.
  return RunCommandLine(argc > 0 ? Utf8(argv[0]) : "zipfix", arguments, ZIPFIX_VERSION);
}
