// The program itself, zipfix.exe, started without arguments as Explorer starts it (or by
// zipfix.com, which starts it when typed without arguments in a console): its window,
// its one task-bar entry, and a repair driven by keys (Tab, Tab, Space, Enter on the message,
// Esc), after which it ends with exit code 0 and the table is read back with the engine. A copy
// of the program lies beside the table, so that its first focus chooses the table's folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "RepairedTable.h"
#include "platform/Files.h"
#include "platform/win32/WideText.h"
#include "support/Win32Testing.h"

namespace fs = std::filesystem;

namespace {

using zipfixtest::ScratchFolder;
using zipfixtest::SendKeys;

constexpr const char* kTitle = "Quorvel Zip code file repair utility";

std::string TextOfWindow(HWND window) {
  wchar_t text[256] = {};
  GetWindowTextW(window, text, 256);
  return Utf8(text);
}

std::wstring ClassOf(HWND window) {
  wchar_t name[64] = {};
  GetClassNameW(window, name, 64);
  return name;
}

// The shown top-level windows of a process.
std::vector<HWND> ShownWindowsOf(DWORD process) {
  struct Search {
    DWORD process;
    std::vector<HWND> found;
  } search{process, {}};
  EnumWindows(
      [](HWND window, LPARAM state) -> BOOL {
        auto& s = *reinterpret_cast<Search*>(state);
        DWORD owner = 0;
        GetWindowThreadProcessId(window, &owner);
        if (owner == s.process && IsWindowVisible(window))
          s.found.push_back(window);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// Waits a while for condition, which looks at another process.
bool Eventually(const std::function<bool()>& condition) {
  for (int round = 0; round < 1000; ++round) {
    if (condition())
      return true;
    Sleep(20);
  }
  return false;
}

// A copy of the program in a folder of its own, started from another folder.
class Program : public testing::Test {
 protected:
  void SetUp() override {
    wchar_t test[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, test, MAX_PATH);
    const fs::path built = fs::path(test).parent_path() / ZIPFIX_PROGRAM_FROM_TEST;
    ASSERT_TRUE(fs::exists(built)) << TextOf(built);
    folder_ = folders_.MakeFolder("street data");
    fs::copy_file(built, PathOf(JoinPath(folder_, "zipfix.exe")));
    fs::copy_file(fs::path(built).replace_extension(".com"),
                  PathOf(JoinPath(folder_, "zipfix.com")));
  }

  void TearDown() override {
    if (process_.hProcess != nullptr) {
      if (WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT)
        TerminateProcess(process_.hProcess, 99);
      WaitForSingleObject(process_.hProcess, 10000);
      CloseHandle(process_.hProcess);
      if (process_.hThread != nullptr)
        CloseHandle(process_.hThread);
    }
  }

  // Starts the copy of program (zipfix.exe, or zipfix.com, which starts zipfix.exe) from another
  // folder, and waits until the main window of zipfix.exe has the focus.
  void Start(const char* program = "zipfix.exe") {
    const std::wstring path = Wide(JoinPath(folder_, program));
    const std::wstring elsewhere = Wide(folders_.MakeFolder("elsewhere"));
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    ASSERT_TRUE(CreateProcessW(path.c_str(), nullptr, nullptr, nullptr, FALSE, CREATE_NO_WINDOW,
                               nullptr, elsewhere.c_str(), &startup, &process_));
    if (std::string(program) == "zipfix.com") {
      // It ends at once, the window's program started; that program is the one to follow.
      ASSERT_EQ(ExitCode(), 0u);
      CloseHandle(process_.hProcess);
      CloseHandle(process_.hThread);
      process_ = {};
      ASSERT_TRUE(Eventually([&] { return ProcessesWithMainWindow().size() == 1; }))
          << "no window, or more than one";
      process_.dwProcessId = ProcessesWithMainWindow().front();
      process_.hProcess =
          OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_TERMINATE, FALSE,
                      process_.dwProcessId);
      ASSERT_NE(process_.hProcess, nullptr);
    }
    ASSERT_TRUE(Eventually([&] {
      for (HWND window : ShownWindowsOf(process_.dwProcessId)) {
        if (TextOfWindow(window) == "Fix Quorvel Zip Data")
          main_ = window;
      }
      return main_ != nullptr;
    })) << "no window from the program";
    SetForegroundWindow(main_);
    ASSERT_TRUE(Eventually([&] { return GetForegroundWindow() == main_; }));
    Sleep(500);  // the first focus moves the folder list
  }

  // The processes other than this one that show a main window.
  static std::vector<DWORD> ProcessesWithMainWindow() {
    std::vector<DWORD> found;
    EnumWindows(
        [](HWND window, LPARAM list) -> BOOL {
          DWORD process = 0;
          GetWindowThreadProcessId(window, &process);
          if (process != GetCurrentProcessId() && IsWindowVisible(window) &&
              TextOfWindow(window) == "Fix Quorvel Zip Data")
            reinterpret_cast<std::vector<DWORD>*>(list)->push_back(process);
          return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
  }

  // The program's message boxes that are up.
  std::vector<HWND> Boxes() const {
    std::vector<HWND> boxes;
    for (HWND window : ShownWindowsOf(process_.dwProcessId)) {
      if (ClassOf(window) == L"#32770")
        boxes.push_back(window);
    }
    return boxes;
  }

  void Keys(const std::vector<WORD>& keys) {
    for (WORD key : keys) {
      SendKeys(key, 0);
      Sleep(200);
    }
  }

  DWORD ExitCode() {
    if (WaitForSingleObject(process_.hProcess, 20000) != WAIT_OBJECT_0)
      return STILL_ACTIVE;
    DWORD code = STILL_ACTIVE;
    GetExitCodeProcess(process_.hProcess, &code);
    return code;
  }

  ScratchFolder folders_;
  std::string folder_;
  PROCESS_INFORMATION process_{};
  HWND main_ = nullptr;
};

TEST_F(Program, ShowsItsWindowWithOneTaskBarEntryAndEndsWithEsc) {
  Start();
  // One window in the task bar, the application's: shown, owned by none, no tool window, and
  // captioned with the title; the main window is owned by it.
  std::vector<HWND> entries;
  for (HWND window : ShownWindowsOf(process_.dwProcessId)) {
    const LONG_PTR extended = GetWindowLongPtrW(window, GWL_EXSTYLE);
    if ((extended & WS_EX_APPWINDOW) != 0 ||
        (GetWindow(window, GW_OWNER) == nullptr && (extended & WS_EX_TOOLWINDOW) == 0))
      entries.push_back(window);
  }
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(TextOfWindow(entries.front()), kTitle);
  EXPECT_EQ(GetWindow(main_, GW_OWNER), entries.front());
  // Its icon, MAINICON, is checked where the class can be read, in the program's own process
  // (MainFormTest.cpp): another process's window class is out of reach under Wine.
  Keys({VK_ESCAPE});
  EXPECT_EQ(ExitCode(), 0u);
}

TEST_F(Program, ZipfixComWithoutArgumentsStartsTheWindowBesideIt) {
  Start("zipfix.com");
  Keys({VK_ESCAPE});
  EXPECT_EQ(ExitCode(), 0u);
}

TEST_F(Program, RepairsTheTableBesideItDrivenByKeys) {
  StreetTable()
      .Add({"3", "0", "NOWHERE"})
      .Add({"1", "501", "HOLTSVILLE"})
      .Add({"2", "94102", "SAN DIEGO"})
      .WriteTo(PathOf(JoinPath(folder_, "zip.dbf")));
  Start();

  Keys({VK_TAB, VK_TAB, VK_SPACE});
  ASSERT_TRUE(Eventually([&] { return Boxes().size() == 1; })) << "no message box";
  const HWND box = Boxes().front();
  EXPECT_EQ(TextOfWindow(box), kTitle);
  EXPECT_EQ(TextOfWindow(GetDlgItem(box, 0xFFFF)),
            "Done - street data zip codes now have the correct format.");
  EXPECT_TRUE(Eventually([&] { return GetForegroundWindow() == box; }));
  Keys({VK_RETURN});
  EXPECT_TRUE(Eventually([&] { return Boxes().empty(); })) << "Enter left the box up";
  EXPECT_EQ(WaitForSingleObject(process_.hProcess, 500), static_cast<DWORD>(WAIT_TIMEOUT))
      << "the program ended with the box";
  Keys({VK_ESCAPE});
  ASSERT_EQ(ExitCode(), 0u);

  const TableContents contents = ReadTable(folder_);
  EXPECT_EQ(contents.fields, "ID:N4 Zip:C5 CITY:C12");
  EXPECT_EQ(contents.records,
            (Lines{"3|00000|NOWHERE", "1|00501|HOLTSVILLE", "2|94102|SAN DIEGO"}));
  EXPECT_TRUE(contents.primaryIndex);
}

}  // namespace
