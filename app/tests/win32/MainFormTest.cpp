// The main window on the Win32 side of the window layer: the rules of its Qt tests that hold on
// Windows, with drive letters. The program's own file is placed on drive Q: (a drive of the
// tests' own, scripts/lib/wine-display) and the window started in a folder on C:, so that the
// first focus moves both the drive selector and the folder list. Keys go in through the system's
// input.
#include "app/frmMain.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "MainWindowFixture.h"
#include "platform/Application.h"
#include "platform/Files.h"
#include "platform/win32/Native.h"
#include "platform/win32/WideText.h"
#include "support/Win32Testing.h"

namespace {

using zipfixtest::CurrentFolder;
using zipfixtest::ModalBoxOf;
using zipfixtest::Press;
using zipfixtest::ScratchFolder;
using zipfixtest::SubstitutedDrive;

class MainWindow : public MainWindowFixture {
 protected:
  void SetUp() override {
    MainWindowFixture::SetUp();
    drive_ = std::make_unique<SubstitutedDrive>(L'Q');
  }

  int DriveIndex(char letter) const {
    const std::vector<TVolume>& volumes = form_->DriveComboBox1->Volumes();
    for (std::size_t at = 0; at < volumes.size(); ++at) {
      if (volumes[at].root.front() == letter)
        return static_cast<int>(at);
    }
    return -1;
  }

  static void MakeFile(const std::string& path) {
    std::filesystem::create_directories(PathOf(path).parent_path());
    CloseHandle(CreateFileW(Wide(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr));
  }
  static void MakeFolder(const std::string& path) {
    std::filesystem::create_directories(PathOf(path));
  }

  ScratchFolder temp_;  // on C:, the system's temporary folder
  std::unique_ptr<SubstitutedDrive> drive_;
};

TEST_F(MainWindow, FirstFocusGoesToTheProgramsDriveAndFolderAndTestsForZipDbf) {
  struct Case {
    const char* name;
    const char* programFolder;  // on Q:
    const char* tableEntry;     // made there; "" for none, a trailing \ a folder
    bool fixZipsEnabled;
  };
  const Case cases[] = {
      {"with zip.dbf", "Q:\\with", "zip.dbf", true},
      {"without zip.dbf", "Q:\\without", "", false},
      {"stored as ZIP.DBF", "Q:\\upper", "ZIP.DBF", true},
      {"a folder named zip.dbf", "Q:\\folder", "zip.dbf\\", false},
      {"in the root folder, with zip.dbf", "Q:\\", "zip.dbf", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string entry = JoinPath(c.programFolder, c.tableEntry);
    MakeFolder(c.programFolder);
    if (entry.ends_with('\\'))
      MakeFolder(entry);
    else if (*c.tableEntry != '\0')
      MakeFile(entry);
    changes_ = 0;
    Start(c.programFolder, temp_.Path());

    // As made: on the folder it was started in, "Fix Zips" enabled, no file test yet.
    EXPECT_EQ(form_->DirectoryListBox1->FolderPath(), temp_.Path());
    EXPECT_EQ(form_->DriveComboBox1->VolumeIndex(), DriveIndex(temp_.Path().front()));
    EXPECT_TRUE(form_->btnFixIt->Enabled());

    ASSERT_TRUE(zipfixtest::ShowAndActivate(*form_));
    EXPECT_EQ(form_->DirectoryListBox1->FolderPath(), c.programFolder);
    EXPECT_EQ(form_->DriveComboBox1->VolumeIndex(), DriveIndex('Q'));
    EXPECT_EQ(form_->btnFixIt->Enabled(), c.fixZipsEnabled);
    EXPECT_EQ(changes_, 1);
    EXPECT_EQ(form_->ActiveControl(), form_->DirectoryListBox1);
    form_.reset();
    std::filesystem::remove_all(PathOf(entry));
  }
}

TEST_F(MainWindow, ProgramInTheRootFolderItStartedInMovesNothing) {
  // "Q:\" is both the program's folder and the folder list's: no move, and "Fix Zips" stays
  // enabled though Q:\ holds no zip.dbf.
  Start("Q:\\", "Q:\\");
  ASSERT_TRUE(zipfixtest::ShowAndActivate(*form_));
  EXPECT_EQ(form_->DirectoryListBox1->FolderPath(), "Q:\\");
  EXPECT_EQ(changes_, 0);
  EXPECT_TRUE(form_->btnFixIt->Enabled());
}

TEST_F(MainWindow, MessagesLeaveTheChosenFolderAlone) {
  MakeFolder("Q:\\chosen");
  Start("Q:\\", temp_.Path());
  ASSERT_TRUE(zipfixtest::ShowAndActivate(*form_));
  form_->DirectoryListBox1->SetFolderPath("Q:\\chosen");
  ModalBoxOf([] { ShowMessage("Done - street data zip codes now have the correct format."); });
  ModalBoxOf([] { Application->ShowException("Table is busy"); });
  ASSERT_TRUE(zipfixtest::ShowAndActivate(*form_));
  EXPECT_EQ(form_->DirectoryListBox1->FolderPath(), "Q:\\chosen");
  EXPECT_EQ(changes_, 2) << "the first focus, and the move to Q:\\chosen";
}

TEST_F(MainWindow, TabOrderSkipsFixZipsWhileItIsDisabled) {
  MakeFile("Q:\\with\\zip.dbf");
  MakeFolder("Q:\\without");
  Start("Q:\\with", temp_.Path());
  ASSERT_TRUE(zipfixtest::ShowAndActivate(*form_));
  const std::vector<TControl*> enabledOrder = {form_->DriveComboBox1, form_->btnFixIt,
                                               form_->btnClose, form_->DirectoryListBox1};
  for (TControl* expected : enabledOrder) {
    Press(VK_TAB);
    EXPECT_EQ(form_->ActiveControl(), expected);
  }
  form_->DirectoryListBox1->SetFolderPath("Q:\\without");
  ASSERT_FALSE(form_->btnFixIt->Enabled());
  Press(VK_TAB);
  Press(VK_TAB);
  EXPECT_EQ(form_->ActiveControl(), form_->btnClose);
}

TEST_F(MainWindow, EscAndTheCloseButtonCloseTheWindow) {
  Start("Q:\\", temp_.Path());
  ASSERT_TRUE(zipfixtest::ShowAndActivate(*form_));
  Press(VK_ESCAPE);
  EXPECT_FALSE(form_->Visible());

  Start("Q:\\", temp_.Path());
  ASSERT_TRUE(zipfixtest::ShowAndActivate(*form_));
  form_->btnClose->SetFocus();
  Press(VK_SPACE);
  EXPECT_FALSE(form_->Visible());
}

TEST_F(MainWindow, EscWithTheDriveListDroppedDownClosesOnlyTheList) {
  Start("Q:\\", temp_.Path());
  ASSERT_TRUE(zipfixtest::ShowAndActivate(*form_));
  const HWND drives = Win32Window(form_->DriveComboBox1);
  form_->DriveComboBox1->SetFocus();
  Press(VK_DOWN, MOD_ALT);
  ASSERT_TRUE(zipfixtest::WaitFor([&] { return SendMessageW(drives, CB_GETDROPPEDSTATE, 0, 0); }));

  Press(VK_ESCAPE);
  EXPECT_TRUE(
      zipfixtest::WaitFor([&] { return SendMessageW(drives, CB_GETDROPPEDSTATE, 0, 0) == 0; }));
  EXPECT_TRUE(form_->Visible());
  Press(VK_ESCAPE);
  EXPECT_FALSE(form_->Visible());
}

// One entry in the task bar: the system gives one to a shown top-level window that no other
// window owns and that is no tool window. Only the application's window is such a window; it
// bears the title and the program's icon, MAINICON, and the main window is owned by it.
TEST_F(MainWindow, OneTaskBarEntryWithTheTitleAndTheProgramsIcon) {
  Application->SetExeName("Q:\\zipfix.exe");
  TMainForm* main = nullptr;
  {
    CurrentFolder current(temp_.Path());
    Application->CreateForm(main);  // the first the application makes: its main form
  }
  const std::unique_ptr<TMainForm> made(main);
  ASSERT_EQ(Application->MainForm(), main);
  ASSERT_TRUE(zipfixtest::ShowAndActivate(*main));

  std::vector<HWND> entries;
  EnumThreadWindows(
      GetCurrentThreadId(),
      [](HWND window, LPARAM found) -> BOOL {
        const LONG_PTR extended = GetWindowLongPtrW(window, GWL_EXSTYLE);
        const bool owned = GetWindow(window, GW_OWNER) != nullptr;
        if (IsWindowVisible(window) &&
            ((extended & WS_EX_APPWINDOW) != 0 || (!owned && (extended & WS_EX_TOOLWINDOW) == 0)))
          reinterpret_cast<std::vector<HWND>*>(found)->push_back(window);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&entries));
  const HWND application = Application->Native().window;
  EXPECT_EQ(entries, std::vector<HWND>{application});
  EXPECT_EQ(GetWindow(Win32Window(main), GW_OWNER), application);
  wchar_t caption[64] = {};
  GetWindowTextW(application, caption, 64);
  EXPECT_EQ(Utf8(caption), kTitle);
  const HICON icon = LoadIconW(GetModuleHandleW(nullptr), L"MAINICON");
  ASSERT_NE(icon, nullptr) << "the program's resources hold no MAINICON";
  EXPECT_EQ(reinterpret_cast<HICON>(GetClassLongPtrW(application, GCLP_HICON)), icon);
  EXPECT_EQ(reinterpret_cast<HICON>(GetClassLongPtrW(Win32Window(main), GCLP_HICON)), icon)
      << "the title bar shows it too";
  EXPECT_EQ(main->Caption(), "Fix Quorvel Zip Data");
  main->Close();
  EXPECT_FALSE(IsWindowVisible(application)) << "the entry goes with the main window";
}

}  // namespace
