// The folder list and the drive selector of the Win32 backend, linked as on the main window: on
// drive letters (a folder of the test's own made a drive, as subst does), with FolderPath in the
// system's form, each drive's current folder as the system keeps it, and the roots.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "FolderControlsForm.h"
#include "platform/Application.h"
#include "platform/DirectoryListBox.h"
#include "platform/DriveComboBox.h"
#include "platform/Files.h"
#include "platform/Form.h"
#include "platform/win32/Native.h"
#include "platform/win32/WideText.h"
#include "support/Win32Testing.h"

namespace {

using zipfixtest::FakeVolumes;
using zipfixtest::ModalBox;
using zipfixtest::ModalBoxOf;
using zipfixtest::Press;
using zipfixtest::ScratchFolder;
using zipfixtest::SubstitutedDrive;

// Gives each test a small folder tree on drive Q:. The form is left to the tests, which call
// MakeForm once the tree stands, so that the list has folders to read.
class FolderControls : public FolderControlsForm {
 protected:
  void SetUp() override {
    drive_ = std::make_unique<SubstitutedDrive>(L'Q');
    // Made out of order and in mixed case on purpose: a list sorted by character code would put
    // South before alpha and north, while the tests expect alpha, north, South.
    for (const char* folder : {"streets\\north", "streets\\South", "streets\\alpha"})
      std::filesystem::create_directories(PathOf(std::string("Q:\\") + folder));
    // The same name in two cases, so that a lookup of zip.dbf in streets has to ignore case. Each
    // handle is closed at once, because a share mode of 0 would keep the file from being opened by
    // others.
    for (const char* file : {"Q:\\streets\\ZIP.DBF", "Q:\\zip.dbf"})
      CloseHandle(CreateFileW(Wide(file).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
  }

  HWND List() const { return Win32Window(list_); }
  HWND Combo() const { return Win32Window(combo_); }

  // Reads the rows from the system's list box rather than from the control's own record, so a test
  // sees what the user sees.
  std::vector<std::string> ItemTexts() const {
    std::vector<std::string> texts;
    const auto count = static_cast<int>(SendMessageW(List(), LB_GETCOUNT, 0, 0));
    for (int row = 0; row < count; ++row) {
      // The extra character is room for the terminator that LB_GETTEXT writes; resizing to the
      // returned length then drops it.
      std::wstring text(static_cast<std::size_t>(SendMessageW(List(), LB_GETTEXTLEN, row, 0)) + 1,
                        L'\0');
      text.resize(static_cast<std::size_t>(
          SendMessageW(List(), LB_GETTEXT, row, reinterpret_cast<LPARAM>(text.data()))));
      texts.push_back(Utf8(text));
    }
    return texts;
  }

  // Gives -1 when no volume has the letter. Tests that use the result as an index into Volumes()
  // check for that first. The letter is compared as it stands, so it must be a capital.
  int DriveIndex(char letter) const {
    const std::vector<TVolume>& volumes = combo_->Volumes();
    for (std::size_t at = 0; at < volumes.size(); ++at) {
      if (volumes[at].root.front() == letter)
        return static_cast<int>(at);
    }
    return -1;
  }

  // Chooses the drive at index as the user does: the list's own notice of a new choice.
  void Choose(int index) {
    // CB_SETCURSEL changes the selection without telling the parent, so the CBN_SELCHANGE notice
    // is sent by hand, with the combo box's own id and handle. Both are sent, not posted, so the
    // choice has been handled when this returns.
    SendMessageW(Combo(), CB_SETCURSEL, static_cast<WPARAM>(index), 0);
    SendMessageW(Win32Window(form_.get()), WM_COMMAND,
                 MAKEWPARAM(GetDlgCtrlID(Combo()), CBN_SELCHANGE),
                 reinterpret_cast<LPARAM>(Combo()));
  }

  ScratchFolder temp_;
  // Made in SetUp and destroyed with the fixture, which takes the drive away again before the next
  // test makes its own.
  std::unique_ptr<SubstitutedDrive> drive_;
};

TEST(FolderPaths, DriveLettersColonsAndBackslashes) {
  struct Case {
    std::string text, expected;
  };
  // In the fifth case "." falls out and ".." cancels "old", which leaves C:\Street\2026. A
  // trailing backslash goes except on a root, where it is part of the path, and ".." at a root
  // stays at the root.
  const Case cases[] = {
      {"", ""},
      {"C:\\Street\\2026", "C:\\Street\\2026"},
      {"C:\\Street\\2026\\", "C:\\Street\\2026"},
      {"C:/Street//2026/", "C:\\Street\\2026"},
      {"C:\\Street\\.\\old\\..\\2026", "C:\\Street\\2026"},
      {"C:\\", "C:\\"},
      {"D:\\", "D:\\"},
      {"C:\\..", "C:\\"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(NativeFolderPath(c.text), c.expected) << '"' << c.text << '"';

  EXPECT_EQ(ExtractFilePath("C:\\Program Files\\Quorvel\\zipfix.exe"),
            "C:\\Program Files\\Quorvel\\");
  EXPECT_EQ(ExtractFilePath("C:\\zipfix.exe"), "C:\\");
  // The colon ends the path part too when no backslash follows it, so what is left is "C:" and not
  // an empty text.
  EXPECT_EQ(ExtractFilePath("C:zipfix.exe"), "C:");
  EXPECT_EQ(ExtractFilePath("zipfix.exe"), "");
  // The separator is added where the folder lacks one; a root already ends in it and must not get
  // a second.
  EXPECT_EQ(JoinPath("C:\\Street", "zip.dbf"), "C:\\Street\\zip.dbf");
  EXPECT_EQ(JoinPath("C:\\", "zip.dbf"), "C:\\zip.dbf");
  EXPECT_TRUE(SameFolderText("c:\\street", "C:\\STREET"));
}

TEST_F(FolderControls, DriveLettersFromTheSystemWithTheirKinds) {
  const std::vector<TVolume> volumes = TMountedVolumes().Volumes();
  const DWORD drives = GetLogicalDrives();
  ASSERT_FALSE(volumes.empty());
  bool q = false;
  for (const TVolume& volume : volumes) {
    SCOPED_TRACE(volume.root);
    // Asserted first, because the checks below index into the text and shift by its first letter.
    ASSERT_EQ(volume.root.size(), 3u);
    EXPECT_EQ(volume.root.substr(1), ":\\");
    // Bit 0 of the mask stands for A:, so Q: is bit 16, the value 0x10000.
    EXPECT_NE(drives & (1u << (volume.root[0] - 'A')), 0u);
    q = q || volume.root == "Q:\\";
  }
  EXPECT_TRUE(q) << "a drive made while the program runs is there the next time";
  EXPECT_TRUE(FileExists("Q:\\zip.dbf"));
  EXPECT_TRUE(FileExists("Q:\\\\zip.dbf")) << "two backslashes read as one";
  EXPECT_TRUE(FileExists("Q:\\streets\\zip.dbf")) << "ZIP.DBF";
  EXPECT_FALSE(FileExists("Q:\\streets\\north\\zip.dbf"));
}

TEST_F(FolderControls, StartOnTheCurrentFolderInTheSystemsForm) {
  MakeForm("Q:\\streets");
  EXPECT_EQ(list_->FolderPath(), "Q:\\streets");
  // The folders from the root down to the current one come first, then the current one's
  // subfolders in an order that ignores case.
  EXPECT_EQ(ItemTexts(), (std::vector<std::string>{"Q:\\", "streets", "alpha", "north", "South"}));
  EXPECT_EQ(list_->ItemPaths(),
            (std::vector<std::string>{"Q:\\", "Q:\\streets", "Q:\\streets\\alpha",
                                      "Q:\\streets\\north", "Q:\\streets\\South"}));
  // Row 0 is the root, so row 1 is streets, the current folder.
  EXPECT_EQ(SendMessageW(List(), LB_GETCURSEL, 0, 0), 1);
  EXPECT_EQ(combo_->VolumeIndex(), DriveIndex('Q'));
  // Taking up the folder at the start is not reported as a change.
  EXPECT_TRUE(seen_.empty());
}

TEST_F(FolderControls, AssigningFolderPathWithDriveLettersAndRoots) {
  MakeForm("Q:\\streets");
  list_->SetFolderPath("");
  list_->SetFolderPath("q:\\STREETS");
  EXPECT_TRUE(seen_.empty()) << "empty text, and text equal ignoring case, do nothing";

  // The trailing backslash is gone from the path that is reported.
  list_->SetFolderPath("Q:\\streets\\north\\");
  list_->SetFolderPath("Q:\\");
  EXPECT_EQ(seen_, (std::vector<std::string>{"Q:\\streets\\north", "Q:\\"}));
  EXPECT_EQ(list_->ItemPaths().front(), "Q:\\");
  EXPECT_EQ(SendMessageW(List(), LB_GETCURSEL, 0, 0), 0) << "the root is the current folder";

  // A missing folder and a path that names a file are both refused with an exception. The checks
  // after them hold the list to its old folder, with no further change reported.
  EXPECT_THROW(list_->SetFolderPath("Q:\\streets\\missing"), EInOutError);
  EXPECT_THROW(list_->SetFolderPath("Q:\\zip.dbf"), EInOutError);
  EXPECT_EQ(list_->FolderPath(), "Q:\\");
  EXPECT_EQ(seen_.size(), 2u);
}

TEST_F(FolderControls, EnterOrDoubleClickOpensAFolderArrowsOnlySelect) {
  MakeForm("Q:\\streets");
  ASSERT_TRUE(zipfixtest::ShowAndActivate(*form_));
  ASSERT_TRUE(list_->Focused());
  // From row 1 (streets) two steps down lead over alpha to row 3, north. Nothing is reported until
  // Enter.
  Press(VK_DOWN);
  Press(VK_DOWN);
  EXPECT_TRUE(seen_.empty());
  EXPECT_EQ(SendMessageW(List(), LB_GETCURSEL, 0, 0), 3);
  Press(VK_RETURN);
  EXPECT_EQ(seen_, std::vector<std::string>{"Q:\\streets\\north"});

  // A double-click on the root's item.
  RECT item{};
  SendMessageW(List(), LB_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&item));
  // A point inside the row: 20 pixels in from its left edge and halfway down it.
  const LPARAM at = MAKELPARAM(item.left + 20, (item.top + item.bottom) / 2);
  // The system delivers a double-click as these four messages in this order, the second press
  // arriving as WM_LBUTTONDBLCLK.
  SendMessageW(List(), WM_LBUTTONDOWN, MK_LBUTTON, at);
  SendMessageW(List(), WM_LBUTTONUP, 0, at);
  SendMessageW(List(), WM_LBUTTONDBLCLK, MK_LBUTTON, at);
  SendMessageW(List(), WM_LBUTTONUP, 0, at);
  zipfixtest::WaitFor([&] { return seen_.size() == 2; });
  EXPECT_EQ(seen_, (std::vector<std::string>{"Q:\\streets\\north", "Q:\\"}));
}

TEST_F(FolderControls, ChoosingADriveGoesToTheCurrentFolderTheSystemKeepsForIt) {
  MakeForm("Q:\\streets");
  list_->SetFolderPath("Q:\\streets\\north");
  // The folder the list moved to is the drive's current folder, as the system keeps it.
  wchar_t kept[MAX_PATH] = {};
  // A drive letter with no backslash after it names that drive's current folder, so the full path
  // of "Q:" shows what the system keeps.
  ASSERT_NE(GetFullPathNameW(L"Q:", MAX_PATH, kept, nullptr), 0u);
  EXPECT_EQ(NativeFolderPath(Utf8(kept)), "Q:\\streets\\north");

  const int c = DriveIndex('C');
  ASSERT_GE(c, 0);
  // Read before C: is chosen, so the expected path comes from the system's state and not from the
  // list under test. What it is depends on the machine.
  const std::string cFolder = KeptCurrentFolder(combo_->Volumes()[static_cast<std::size_t>(c)]);
  Choose(c);
  Choose(DriveIndex('Q'));
  EXPECT_EQ(seen_, (std::vector<std::string>{"Q:\\streets\\north", cFolder, "Q:\\streets\\north"}));
  EXPECT_EQ(combo_->VolumeIndex(), DriveIndex('Q'));

  Choose(DriveIndex('Q'));
  EXPECT_EQ(seen_.size(), 3u) << "choosing the drive shown does nothing";

  // A kept folder that is gone: the nearest one above it that is not.
  Choose(c);
  // C: was chosen just before, so north is no longer the folder shown when it is removed. Going
  // back to Q: then finds Q:\streets\north gone and stops one level up, at Q:\streets.
  std::filesystem::remove(PathOf("Q:\\streets\\north"));
  Choose(DriveIndex('Q'));
  EXPECT_EQ(seen_.back(), "Q:\\streets");
}

TEST_F(FolderControls, DroppedDownListMovesOnArrowsAndClosesOnEscOrEnter) {
  MakeForm("Q:\\streets");
  ASSERT_TRUE(zipfixtest::ShowAndActivate(*form_));
  combo_->SetFocus();
  SendMessageW(Combo(), CB_SHOWDROPDOWN, TRUE, 0);
  ASSERT_TRUE(
      zipfixtest::WaitFor([&] { return SendMessageW(Combo(), CB_GETDROPPEDSTATE, 0, 0) != 0; }));
  // Also decides the key: any index above 0 has a drive above it to go up to, while at 0 the way
  // is down.
  const int before = combo_->VolumeIndex();
  // Towards C:, which every machine has ready (the drive after Q: may have no disc in it); an
  // error box, had one come up, is closed rather than left to stop the test.
  const std::vector<ModalBox> boxes =
      zipfixtest::ModalBoxes([&] { Press(before > 0 ? VK_UP : VK_DOWN); });
  EXPECT_TRUE(boxes.empty());
  EXPECT_NE(combo_->VolumeIndex(), before);
  EXPECT_EQ(seen_.size(), 1u) << "a choice in the dropped-down list moves the folder list at once";
  Press(VK_ESCAPE);
  EXPECT_TRUE(
      zipfixtest::WaitFor([&] { return SendMessageW(Combo(), CB_GETDROPPEDSTATE, 0, 0) == 0; }));
  // Esc is a key that a form can act on as well, so the form must not take the one that closes the
  // list.
  EXPECT_TRUE(form_->Visible()) << "the first Esc only closes the list";
}

// An optical drive with no disc, which the test run prepares under Wine (scripts/lib/wine-display):
// listed, and choosing it shows an error and moves nothing.
TEST_F(FolderControls, DriveThatIsNotReadyStopsNothing) {
  std::error_code error;
  // The overload with an error code matters here: a drive without a disc makes the query fail,
  // which must read as "no folder" and not throw.
  const bool notReady = GetDriveTypeW(L"R:\\") == DRIVE_CDROM &&
                        !std::filesystem::is_directory(PathOf("R:\\"), error);
  if (!notReady)
    GTEST_SKIP() << "no drive R: without a disc on this machine";
  MakeForm("Q:\\streets");
  const int r = DriveIndex('R');
  // Stops the test before a -1 could be turned into a huge index.
  ASSERT_GE(r, 0);
  EXPECT_EQ(combo_->Volumes()[static_cast<std::size_t>(r)].kind, TVolumeKind::Optical);
  const ModalBox box = ModalBoxOf([&] { Choose(r); });
  EXPECT_TRUE(box.stopIcon);
  // Compares the start of the text alone (rfind from position 0 finds a match there or nowhere),
  // since the reason after the colon is not fixed by the test.
  EXPECT_EQ(box.text.rfind("Cannot open the folder \"R:\\\": ", 0), 0u) << box.text;
  // The combo box has already moved to R: when the error comes up, so it has to be set back to Q:
  // along with the list staying put.
  EXPECT_EQ(list_->FolderPath(), "Q:\\streets");
  EXPECT_EQ(combo_->VolumeIndex(), DriveIndex('Q'));
  EXPECT_TRUE(seen_.empty());
}

TEST_F(FolderControls, FolderThatIsGoneShowsAnErrorAndNothingMoves) {
  const std::string d = temp_.MakeFolder("D");
  const std::string c = temp_.MakeFolder("C");
  // The volumes are given in this order, so c is index 0 and d, the one chosen below, is index 1.
  FakeVolumes volumes({{c, TVolumeKind::Fixed, ""}, {d, TVolumeKind::Ram, "RAM"}});
  MakeForm(c);
  // Removed after the form is made, so the drive selector still offers a folder that no longer
  // exists.
  std::filesystem::remove(PathOf(d));
  const ModalBox box = ModalBoxOf([&] { Choose(1); });
  EXPECT_TRUE(box.stopIcon);
  EXPECT_EQ(box.text.rfind("Cannot open the folder \"" + d + "\": ", 0), 0u) << box.text;
  EXPECT_EQ(combo_->VolumeIndex(), 0);
  EXPECT_EQ(list_->FolderPath(), c);
  EXPECT_TRUE(seen_.empty());
}

}  // namespace
