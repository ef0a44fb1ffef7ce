#pragma once

// The main window driven through "Fix Zips" as a user drives it, on Qt's offscreen platform, and
// what the tests of the command read back: the boxes it showed, the table through the engine and
// through Debian's python3-dbfread.

#include <gtest/gtest.h>

#include <QObject>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "FixZipsBoxes.h"
#include "RepairedTable.h"
#include "app/frmMain.h"
#include "support/Dbfread.h"
#include "support/TestTableWriter.h"
#include "support/WindowTesting.h"

// Every field as name:type+length, then every record as its values' texts joined by '|', a
// None value as an empty text, deleted records last with a leading '*'.
inline Lines DbfreadRows(const std::filesystem::path& table) {
  return zipfixtest::DbfreadLines(table, "");
}

// Runs a check each time a modal window shows, before the user can close it.
class ModalShowWatcher : public QObject {
 public:
  explicit ModalShowWatcher(std::function<void()> check);
  ~ModalShowWatcher() override;

 protected:
  bool eventFilter(QObject* object, QEvent* event) override;

 private:
  std::function<void()> check_;
};

// What one click of "Fix Zips" showed.
struct Outcome {
  std::vector<zipfixtest::ModalBox> boxes;
  std::vector<TCursor> cursorChanges;  // every change of the screen cursor, in order
  bool tableHeldWhileShown = false;    // zip.dbf could not be opened while the box showed
  int tablesOwnedWhileShown = 0;       // table objects the window owned while the box showed
};

// The main window with the program placed beside a zip.dbf of the test's own, so that the first
// focus moves the folder list to it.
class FixZipsWindow : public testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  std::filesystem::path Table() const { return std::filesystem::path(folder_) / "zip.dbf"; }

  // Starts the main window with the program's file beside the table and gives it the focus:
  // the folder list moves to the table's folder and "Fix Zips" is enabled.
  void Start();
  int OwnedTables() const;
  bool TableHeld() const;

  // Clicks "Fix Zips" with the mouse, closes every box with Enter, and checks that the command
  // left the window as it was.
  Outcome ClickFixZips();

  zipfixtest::TestFolder temp_;
  std::string folder_;
  std::unique_ptr<zipfixtest::FakeVolumes> volumes_;
  std::unique_ptr<TMainForm> form_;
};

// The one box the command showed (FixZipsBoxes.h).
inline void ExpectMessage(const Outcome& outcome, const std::string& text) {
  ExpectMessage(outcome.boxes, text);
}
inline void ExpectErrorBox(const Outcome& outcome, const std::string& text) {
  ExpectErrorBox(outcome.boxes, text);
}
// The hourglass showed while the table changed, and was gone again before the box showed.
void ExpectHourGlassWhileChanging(const Outcome& outcome);
