// "Fix Zips" on the Win32 side of the window layer, driven by keys as a user drives it: the folder
// chosen in the folder list with the arrows and Enter, Tab to the button, Space, Enter on the
// message box, Esc to close the window. Each box is read the moment it shows; the hourglass is
// followed through the screen object and the system's own cursor. The table is read back with
// the engine afterwards.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "FixZipsBoxes.h"
#include "RepairedTable.h"
#include "app/frmMain.h"
#include "platform/Application.h"
#include "platform/Files.h"
#include "platform/Screen.h"
#include "platform/win32/Native.h"
#include "platform/win32/WideText.h"
#include "support/TestTableWriter.h"
#include "support/Win32Testing.h"

namespace fs = std::filesystem;

namespace {

using zipfixtest::CurrentFolder;
using zipfixtest::ModalBox;
using zipfixtest::Press;
using zipfixtest::ScratchFolder;
using zipfixtest::SubstitutedDrive;
using zipfixtest::TestTableWriter;

// What one press of "Fix Zips" showed.
struct Outcome {
  std::vector<ModalBox> boxes;
  std::vector<TCursor> cursorChanges;  // every change of the screen cursor, in order
  std::vector<bool> systemWaitCursor;  // at each change: whether the system showed IDC_WAIT
};

// The program placed in Q:\ (the tests' own drive), the table in Q:\street data, and the window
// started on C:. The first focus moves the folder list to Q:\, where there is no zip.dbf.
class FixZips : public testing::Test {
 protected:
  void SetUp() override {
    Application->SetTitle(kTitle);
    drive_ = std::make_unique<SubstitutedDrive>(L'Q');
    fs::create_directories(PathOf(kFolder));
    Application->SetExeName("Q:\\zipfix.exe");
    CurrentFolder current(temp_.Path());
    form_ = std::make_unique<TMainForm>(nullptr);
    form_->btnFixIt->OnClick = [this](TComponent* sender) {
      ++clicks_;
      form_->btnFixItClick(sender);
    };
  }

  void TearDown() override {
    Screen->OnCursorChange = nullptr;
    form_.reset();
    Application->SetExeName("");
  }

  static fs::path Table() { return PathOf(std::string(kFolder) + "\\zip.dbf"); }

  // Shows the window and chooses the table's folder with the keys: the folder list starts on
  // Q:\ with "street data" below it; Down selects it, Enter opens it.
  void ChooseTheFolder() {
    ASSERT_TRUE(zipfixtest::ShowAndActivate(*form_));
    ASSERT_EQ(form_->DirectoryListBox1->FolderPath(), "Q:\\");
    ASSERT_FALSE(form_->btnFixIt->Enabled());
    Press(VK_DOWN);
    Press(VK_RETURN);
    ASSERT_EQ(form_->DirectoryListBox1->FolderPath(), kFolder);
    ASSERT_TRUE(form_->btnFixIt->Enabled());
  }

  // From the folder list, Tab to "Fix Zips" (past the drive selector), Space, and Enter on each box
  // that comes up.
  Outcome PressFixZips() {
    Outcome outcome;
    Screen->OnCursorChange = [&](TCursor cursor) {
      outcome.cursorChanges.push_back(cursor);
      outcome.systemWaitCursor.push_back(GetCursor() == LoadCursorW(nullptr, IDC_WAIT));
    };
    const int before = clicks_;
    form_->DirectoryListBox1->SetFocus();
    Press(VK_TAB);
    Press(VK_TAB);
    EXPECT_EQ(form_->ActiveControl(), form_->btnFixIt);
    outcome.boxes = zipfixtest::ModalBoxes([&] {
      Press(VK_SPACE);
      zipfixtest::WaitFor([&] { return clicks_ > before; });
    });
    Screen->OnCursorChange = nullptr;
    EXPECT_EQ(clicks_, before + 1);
    EXPECT_EQ(form_->DirectoryListBox1->FolderPath(), kFolder);
    EXPECT_TRUE(form_->btnFixIt->Enabled());
    EXPECT_EQ(Screen->Cursor(), crDefault);
    return outcome;
  }

  static constexpr const char* kFolder = "Q:\\street data";
  ScratchFolder temp_;  // where the window starts, on C:
  std::unique_ptr<SubstitutedDrive> drive_;
  std::unique_ptr<TMainForm> form_;
  int clicks_ = 0;
};

// The hourglass showed, the system's wait cursor with it, while the table changed, and was gone
// before the box came up.
void ExpectHourGlassWhileChanging(const Outcome& outcome) {
  EXPECT_EQ(outcome.cursorChanges, (std::vector<TCursor>{crHourGlass, crDefault}));
  EXPECT_EQ(outcome.systemWaitCursor, (std::vector<bool>{true, false}));
}

TEST_F(FixZips, RepairDrivenByKeysWithTheHourGlassAroundItAlone) {
  StreetTable()
      .Add({"3", "0", "NOWHERE"})
      .Add({"1", "501", "HOLTSVILLE"})
      .Add({"4", "2134", "BOSTON"}, true)
      .Add({"2", "94102", "SAN DIEGO"})
      .WriteTo(Table());
  ChooseTheFolder();

  const Outcome outcome = PressFixZips();

  ExpectMessage(outcome.boxes, kDone);
  ExpectHourGlassWhileChanging(outcome);
  Press(VK_ESCAPE);
  EXPECT_FALSE(form_->Visible());
  const TableContents contents = ReadTable(kFolder);
  EXPECT_EQ(contents.fields, "ID:N4 Zip:C5 CITY:C12");
  EXPECT_EQ(contents.records, (Lines{"3|00000|NOWHERE", "1|00501|HOLTSVILLE", "4|02134|BOSTON",
                                     "2|94102|SAN DIEGO"}));
  EXPECT_TRUE(contents.primaryIndex);
  EXPECT_TRUE(fs::exists(PathOf(std::string(kFolder) + "\\zip.mdx")));
}

TEST_F(FixZips, WhatChangesNothingShowsNoHourGlass) {
  StreetTable().Add({"1", "501", "HOLTSVILLE"}).WriteTo(Table());
  ChooseTheFolder();

  // Held by another program: Windows refuses the repair's open while the other handle shares
  // nothing.
  {
    const HANDLE other = CreateFileW(Table().c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                     OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(other, INVALID_HANDLE_VALUE);
    const Outcome outcome = PressFixZips();
    CloseHandle(other);
    ExpectMessage(outcome.boxes, kInUse);
    EXPECT_TRUE(outcome.cursorChanges.empty()) << "the hourglass showed";
  }

  // Already repaired: the second run.
  ExpectMessage(PressFixZips().boxes, kDone);
  const Outcome second = PressFixZips();
  ExpectMessage(second.boxes, kAlreadyText);
  EXPECT_TRUE(second.cursorChanges.empty()) << "the hourglass showed";
}

TEST_F(FixZips, AFailureOnceTheTableChangesShowsTheErrorBoxAfterTheHourGlass) {
  TestTableWriter::VisualFoxPro({{"ID", 'N', 4}, {"Zip", 'N', 5}})
      .Add({"1", "501"})
      .WriteTo(Table());
  ChooseTheFolder();

  const Outcome outcome = PressFixZips();

  ExpectErrorBox(outcome.boxes, "Field altering can only occur on Paradox or dBASE tables.");
  ExpectHourGlassWhileChanging(outcome);
  EXPECT_TRUE(form_->Visible()) << "the program goes on";
}

}  // namespace
