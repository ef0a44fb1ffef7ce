/*
 * Drives the real main window through one click of "Fix Zips" and records what was visible while
 * its box was up. The click starts the window if no test has done so, then collects cursor changes
 * through a Screen hook and samples the table's state at the moment a modal window shows. Both
 * land in one Outcome, which the tests compare with what they expect. After the click the window
 * itself is checked: same folder, button enabled, no table object left, default cursor.
 */
#include "FixZipsWindow.h"

#include <QApplication>
#include <QEvent>
#include <QTest>
#include <QWidget>
#include <fstream>

#include "engine/Table.h"
#include "platform/Application.h"
#include "platform/Files.h"
#include "platform/qt/Native.h"
#include "support/TestCommands.h"

namespace fs = std::filesystem;
using zipfixtest::CurrentFolder;
using zipfixtest::FakeVolumes;
using zipfixtest::ModalBoxes;
using zipfixtest::TestTableWriter;

ModalShowWatcher::ModalShowWatcher(std::function<void()> check) : check_(std::move(check)) {
  // Installed on the application object, the filter sees the events of every object, so it catches
  // boxes that the command creates itself.
  qApp->installEventFilter(this);
}

ModalShowWatcher::~ModalShowWatcher() {
  qApp->removeEventFilter(this);
}

bool ModalShowWatcher::eventFilter(QObject* object, QEvent* event) {
  if (event->type() == QEvent::Show && object->isWidgetType()) {
    const auto* widget = static_cast<QWidget*>(object);
    if (widget->isWindow() && widget->isModal())
      check_();
  }
  // Returning false lets the event go on to its widget; the watcher only observes.
  return false;
}

void FixZipsWindow::SetUp() {
  Application->SetTitle(kTitle);
  folder_ = temp_.MakeFolder("street data");
  volumes_ =
      std::make_unique<FakeVolumes>(std::vector<TVolume>{{temp_.Path(), TVolumeKind::Fixed, ""}});
}

void FixZipsWindow::TearDown() {
  Screen->OnCursorChange = nullptr;
  form_.reset();
  Application->SetExeName("");
}

void FixZipsWindow::Start() {
  Application->SetExeName(JoinPath(folder_, "zipfix"));
  CurrentFolder current(temp_.Path());
  form_ = std::make_unique<TMainForm>(nullptr);
  form_->Show();
  QtWidget(form_.get())->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(QtWidget(form_.get())));
  ASSERT_EQ(form_->DirectoryListBox1->FolderPath(), folder_);
  ASSERT_TRUE(form_->btnFixIt->Enabled());
}

// Counts the tables among the window's direct components. The probe in TableHeld has no owner, so
// it never adds to this count.
int FixZipsWindow::OwnedTables() const {
  int tables = 0;
  for (int i = 0; i < form_->ComponentCount(); ++i)
    tables += dynamic_cast<TTable*>(form_->Components(i)) != nullptr ? 1 : 0;
  return tables;
}

// Tries to open zip.dbf exclusively, which fails while another table object has it open. Any
// EDatabaseError counts as held, a missing or damaged file included, so true is meaningful only
// for a table that could otherwise be opened.
bool FixZipsWindow::TableHeld() const {
  TTable probe(nullptr);
  probe.SetDatabaseName(folder_);
  probe.SetTableName("zip.dbf");
  probe.SetExclusive(true);
  try {
    probe.OpenTable();
  } catch (const EDatabaseError&) {
    return true;
  }
  return false;
}

Outcome FixZipsWindow::ClickFixZips() {
  if (form_ == nullptr)
    Start();
  Outcome outcome;
  // The hook holds a reference to the local outcome, so it has to be cleared before this method
  // returns.
  Screen->OnCursorChange = [&](TCursor cursor) { outcome.cursorChanges.push_back(cursor); };
  {
    // With more than one box, the values sampled for the last one remain.
    const ModalShowWatcher watcher([&] {
      outcome.tableHeldWhileShown = TableHeld();
      outcome.tablesOwnedWhileShown = OwnedTables();
    });
    outcome.boxes =
        ModalBoxes([&] { QTest::mouseClick(QtWidget(form_->btnFixIt), Qt::LeftButton); });
  }
  Screen->OnCursorChange = nullptr;
  EXPECT_EQ(form_->DirectoryListBox1->FolderPath(), folder_);
  EXPECT_TRUE(form_->btnFixIt->Enabled());
  EXPECT_EQ(OwnedTables(), 0) << "the table object outlived the command";
  EXPECT_EQ(Screen->Cursor(), crDefault);
  return outcome;
}

void ExpectHourGlassWhileChanging(const Outcome& outcome) {
  // The whole sequence must match: one change to the hourglass and one back. A second hourglass or
  // a missing reset fails.
  EXPECT_EQ(outcome.cursorChanges, (std::vector<TCursor>{crHourGlass, crDefault}));
  EXPECT_FALSE(outcome.tableHeldWhileShown) << "the table was still open under the box";
  EXPECT_EQ(outcome.tablesOwnedWhileShown, 0) << "the table object was alive under the box";
}
