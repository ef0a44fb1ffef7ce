/*
 * Tests the main window's own behaviour: where the folder list goes when the window is first
 * activated, when "Fix Zips" is enabled, and how keyboard, closing and resizing work. Each test
 * places files in temporary folders that stand for volumes, calls Start with the program's folder
 * and the starting folder, and usually activates the window, which triggers the first move. The
 * changes_ counter, checked beside the folder path, tells a move that ran the file test from one
 * that never happened.
 */
#include "app/frmMain.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QListWidget>
#include <QTest>
#include <filesystem>
#include <memory>

#include "MainWindowFixture.h"
#include "platform/Application.h"
#include "platform/Dialogs.h"
#include "platform/Files.h"
#include "platform/qt/Native.h"
#include "support/WindowTesting.h"

namespace fs = std::filesystem;

namespace {

using zipfixtest::FakeVolumes;
using zipfixtest::ModalBoxOf;
using zipfixtest::TestFolder;
using zipfixtest::WaitFor;

// The main window on two fake volumes, C and D, with the program's own file placed where each
// test says.
class MainWindow : public MainWindowFixture {
 protected:
  void SetUp() override {
    MainWindowFixture::SetUp();
    // The order in the list gives the volume indexes used below: 0 is C and 1 is D.
    c_ = temp_.MakeFolder("C");
    d_ = temp_.MakeFolder("D");
    volumes_ = std::make_unique<FakeVolumes>(
        std::vector<TVolume>{{c_, TVolumeKind::Fixed, ""}, {d_, TVolumeKind::Fixed, ""}});
  }

  // Activation matters beyond showing: the first one moves the folder list to the program's
  // folder, and Press needs a focused widget to send its key to.
  void ShowAndActivate() {
    form_->Show();
    QtWidget(form_.get())->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(QtWidget(form_.get())));
  }

  QListWidget* FolderList() const {
    return static_cast<QListWidget*>(QtWidget(form_->DirectoryListBox1));
  }
  QComboBox* DriveList() const { return static_cast<QComboBox*>(QtWidget(form_->DriveComboBox1)); }

  // Sends the key to whatever has the focus at that moment, so a test of the Tab order follows the
  // focus from control to control.
  void Press(Qt::Key key) { QTest::keyClick(QApplication::focusWidget(), key); }

  TestFolder temp_;
  std::string c_;
  std::string d_;
  std::unique_ptr<FakeVolumes> volumes_;
};

// The window is never shown here, so this is the state before the first activation: the list is
// still in the starting folder on D, no change has been counted, and the button has its initial
// enabled state.
TEST_F(MainWindow, IsBuiltFromItsDefinitionWithFixZipsEnabled) {
  const std::string start = temp_.MakeFolder("D/start");
  Start(c_, start);
  EXPECT_EQ(form_->Name(), "MainForm");
  EXPECT_EQ(form_->Caption(), "Fix Quorvel Zip Data");
  EXPECT_EQ(form_->Label1->Caption(), "Street data directory:");
  EXPECT_EQ(form_->btnFixIt->Caption(), "Fix Zips");
  EXPECT_EQ(form_->btnClose->Caption(), "Close");
  EXPECT_TRUE(form_->btnClose->Cancel());
  EXPECT_EQ(form_->DriveComboBox1->DirList(), form_->DirectoryListBox1);
  EXPECT_EQ(form_->DirectoryListBox1->FolderPath(), start);
  EXPECT_EQ(form_->DriveComboBox1->VolumeIndex(), 1);
  EXPECT_TRUE(form_->btnFixIt->Enabled()) << "no file test runs before the first move";
  EXPECT_EQ(changes_, 0);
}

TEST_F(MainWindow, FirstActivationGoesToTheProgramsFolderAndTestsForZipDbf) {
  struct Case {
    const char* name;
    const char* tableEntry;  // made in the program's folder; "" for none, a trailing / a folder
    bool startOnOtherVolume;
    bool fixZipsEnabled;
  };
  // The last two cases fix the rule for the file test: the name matches in any letter case, but a
  // folder of that name does not count.
  const Case cases[] = {
      {"with zip.dbf", "zip.dbf", false, true},
      {"without zip.dbf, started on another volume", "", true, false},
      {"stored as ZIP.DBF", "ZIP.DBF", true, true},
      {"a folder named zip.dbf", "zip.dbf/", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string program = temp_.MakeFolder(std::string("C/") + c.name);
    const std::string entry = c.tableEntry;
    if (entry.ends_with('/'))
      temp_.MakeFolder(std::string("C/") + c.name + "/" + entry);
    else if (!entry.empty())
      temp_.MakeFile(std::string("C/") + c.name + "/" + entry);
    const std::string start = c.startOnOtherVolume ? d_ : c_;
    // The counter runs on across the cases, so it is cleared to let each one expect exactly one
    // move.
    changes_ = 0;
    Start(program, start);
    ShowAndActivate();
    EXPECT_EQ(form_->DirectoryListBox1->FolderPath(), program);
    // The program is always on C, so a case that started on D also proves that the drive list
    // follows the folder list back to index 0.
    EXPECT_EQ(form_->DriveComboBox1->VolumeIndex(), 0);
    EXPECT_EQ(form_->btnFixIt->Enabled(), c.fixZipsEnabled);
    EXPECT_EQ(changes_, 1);
    EXPECT_EQ(form_->ActiveControl(), form_->DirectoryListBox1);
    form_.reset();
  }
}

TEST_F(MainWindow, ProgramInTheRootFolderItStartedInMovesNothing) {
  // The assigned "C/" is C's FolderPath as text only at a volume root: equal, so no move, and
  // "Fix Zips" stays enabled though C holds no zip.dbf.
  Application->SetVolumeSource(
      std::make_unique<TListedVolumes>(std::vector<TVolume>{{"/", TVolumeKind::Fixed, ""}}));
  Start("/", "/");
  ShowAndActivate();
  EXPECT_EQ(form_->DirectoryListBox1->FolderPath(), "/");
  EXPECT_EQ(changes_, 0);
  EXPECT_TRUE(form_->btnFixIt->Enabled());
}

// Four moves are counted: the first activation to C/empty, the double-click to C, the drive change
// to D, and the assignment of D/data. The button follows the folder each time: disabled, enabled,
// disabled, enabled.
TEST_F(MainWindow, EveryMoveOfTheFolderListRunsTheFileTest) {
  temp_.MakeFile("C/zip.dbf");
  temp_.MakeFolder("C/empty");
  temp_.MakeFile("D/data/Zip.dbf");
  Start(c_ + "/empty", c_);
  ShowAndActivate();
  ASSERT_FALSE(form_->btnFixIt->Enabled());

  // A double-click on the root folder, which holds zip.dbf.
  QTest::mouseDClick(FolderList()->viewport(), Qt::LeftButton, {},
                     FolderList()->visualItemRect(FolderList()->item(0)).center());
  EXPECT_EQ(form_->DirectoryListBox1->FolderPath(), c_);
  EXPECT_TRUE(form_->btnFixIt->Enabled());

  DriveList()->setCurrentIndex(1);
  EXPECT_FALSE(form_->btnFixIt->Enabled());
  form_->DirectoryListBox1->SetFolderPath(d_ + "/data");
  EXPECT_TRUE(form_->btnFixIt->Enabled());
  EXPECT_EQ(changes_, 4);

  // With the file gone, a new test would disable the button. That it stays enabled, with the count
  // still at 4, shows that choosing the current volume again ran no test.
  fs::remove(d_ + "/data/Zip.dbf");
  DriveList()->setCurrentIndex(1);  // the volume shown: nothing moves, nothing is tested
  EXPECT_TRUE(form_->btnFixIt->Enabled());
  EXPECT_EQ(changes_, 4);
}

// Only the first activation goes to the program's folder. Closing a message box activates the
// window again, and a second jump there would lose the user's choice. The two changes expected are
// the first activation and the assignment of C/chosen.
TEST_F(MainWindow, MessagesLeaveTheChosenFolderAlone) {
  temp_.MakeFolder("C/chosen");
  Start(c_, c_);
  ShowAndActivate();
  form_->DirectoryListBox1->SetFolderPath(c_ + "/chosen");
  ModalBoxOf([] { ShowMessage("Done - street data zip codes now have the correct format."); });
  ModalBoxOf([] { Application->ShowException("Table is busy"); });
  QtWidget(form_.get())->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(QtWidget(form_.get())));
  EXPECT_EQ(form_->DirectoryListBox1->FolderPath(), c_ + "/chosen");
  EXPECT_EQ(changes_, 2);
}

TEST_F(MainWindow, TabOrderSkipsFixZipsWhileItIsDisabled) {
  temp_.MakeFile("C/with/zip.dbf");
  const std::string without = temp_.MakeFolder("C/without");
  Start(c_ + "/with", c_);
  ShowAndActivate();
  // The walk begins at the folder list, which has the focus after activation, so four Tabs go once
  // round and end there again.
  const std::vector<TControl*> enabledOrder = {form_->DriveComboBox1, form_->btnFixIt,
                                               form_->btnClose, form_->DirectoryListBox1};
  for (TControl* expected : enabledOrder) {
    Press(Qt::Key_Tab);
    EXPECT_EQ(form_->ActiveControl(), expected);
  }
  form_->DirectoryListBox1->SetFolderPath(without);
  ASSERT_FALSE(form_->btnFixIt->Enabled());
  // From the folder list the first Tab reaches the drive list and the second passes over the
  // disabled button to Close.
  Press(Qt::Key_Tab);
  Press(Qt::Key_Tab);
  EXPECT_EQ(form_->ActiveControl(), form_->btnClose);
}

TEST_F(MainWindow, EscAndTheCloseButtonCloseTheWindow) {
  Start(c_, c_);
  ShowAndActivate();
  // The focus is in the folder list, not on Close, so the key has to reach the window's cancel
  // button from another control.
  Press(Qt::Key_Escape);
  EXPECT_FALSE(form_->Visible());

  // The first window was closed by Esc, so a fresh one is started for the second way of closing.
  Start(c_, c_);
  ShowAndActivate();
  form_->btnClose->SetFocus();
  Press(Qt::Key_Space);
  EXPECT_FALSE(form_->Visible());
}

TEST_F(MainWindow, EscWithTheDriveListDroppedDownClosesOnlyTheList) {
  Start(c_, c_);
  ShowAndActivate();
  form_->DriveComboBox1->SetFocus();
  // Alt+Down opens the list without changing the selected volume.
  QTest::keyClick(DriveList(), Qt::Key_Down, Qt::AltModifier);
  QAbstractItemView* view = DriveList()->view();
  ASSERT_TRUE(WaitFor([&] { return view->isVisible(); }));

  // This Esc goes straight to the popup's view. It must be used up there: the window has to stay
  // visible until the next Esc, pressed once the list is gone.
  QTest::keyClick(view, Qt::Key_Escape);
  EXPECT_TRUE(WaitFor([&] { return !view->isVisible(); }));
  EXPECT_TRUE(form_->Visible());
  Press(Qt::Key_Escape);
  EXPECT_FALSE(form_->Visible());
}

TEST_F(MainWindow, ResizingStretchesTheListsMovesTheButtonsAndStopsAtTheMinimum) {
  Start(c_, c_);
  form_->Show();
  // Positions and sizes are taken before the resize, so the checks compare shifts and not fixed
  // coordinates.
  const auto geometry = [](const TControl* control) {
    return QRect(control->Left(), control->Top(), control->Width(), control->Height());
  };
  const QRect label = geometry(form_->Label1);
  const QRect drives = geometry(form_->DriveComboBox1);
  const QRect folders = geometry(form_->DirectoryListBox1);
  const QRect fixIt = geometry(form_->btnFixIt);
  const QRect close = geometry(form_->btnClose);

  // Growing by 120 by 80 separates the anchoring rules: the drive list gains only width, the
  // folder list gains both, and the buttons keep their size and move by the full amount with the
  // bottom right corner.
  QtWidget(form_.get())->resize(form_->ClientWidth() + 120, form_->ClientHeight() + 80);
  EXPECT_EQ(geometry(form_->Label1), label);
  EXPECT_EQ(geometry(form_->DriveComboBox1), drives.adjusted(0, 0, 120, 0));
  EXPECT_EQ(geometry(form_->DirectoryListBox1), folders.adjusted(0, 0, 120, 80));
  EXPECT_EQ(geometry(form_->btnFixIt), fixIt.translated(120, 80));
  EXPECT_EQ(geometry(form_->btnClose), close.translated(120, 80));

  // A request far below the minimum is held at it, so the resulting size is the minimum itself.
  QtWidget(form_.get())->resize(1, 1);
  EXPECT_EQ(form_->Width(), 387);
  EXPECT_EQ(form_->Height(), 265);
}

}  // namespace
