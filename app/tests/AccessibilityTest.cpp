// What a screen reader learns of the main window: each control's name and role, read through
// Qt's accessibility interface as the desktop's accessibility bridge reads them.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QTest>
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "app/frmMain.h"
#include "platform/qt/Native.h"
#include "support/WindowTesting.h"

namespace {

using zipfixtest::CurrentFolder;
using zipfixtest::FakeVolumes;
using zipfixtest::TestFolder;

class MainWindowAccessibility : public testing::Test {
 protected:
  void SetUp() override {
    c_ = temp_.MakeFolder("C");
    volumes_ = std::make_unique<FakeVolumes>(std::vector<TVolume>{{c_, TVolumeKind::Fixed, ""}});
    CurrentFolder current(c_);
    form_ = std::make_unique<TMainForm>(nullptr);
    form_->Show();
  }

  static QAccessibleInterface* Accessible(const TControl* control) {
    return QAccessible::queryAccessibleInterface(QtWidget(control));
  }

  TestFolder temp_;
  std::string c_;
  std::unique_ptr<FakeVolumes> volumes_;
  std::unique_ptr<TMainForm> form_;
};

TEST_F(MainWindowAccessibility, EveryControlHasANameAndTheRoleOfItsKind) {
  struct Expected {
    const TControl* control;
    QAccessible::Role role;
    std::string name;
  };
  const std::vector<Expected> controls = {
      {form_->Label1, QAccessible::StaticText, "Street data directory:"},
      {form_->DirectoryListBox1, QAccessible::List, "Street data directory:"},
      {form_->DriveComboBox1, QAccessible::ComboBox, "Drive"},
      {form_->btnFixIt, QAccessible::Button, "Fix Zips"},
      {form_->btnClose, QAccessible::Button, "Close"},
  };

  // Every control that the window shows a screen reader, none left out and none unnamed.
  QAccessibleInterface* window = QAccessible::queryAccessibleInterface(QtWidget(form_.get()));
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->text(QAccessible::Name).toStdString(), "Fix Quorvel Zip Data");
  ASSERT_EQ(window->childCount(), static_cast<int>(controls.size()));
  for (int index = 0; index < window->childCount(); ++index) {
    const QAccessibleInterface* child = window->child(index);
    const auto expected = std::find_if(controls.begin(), controls.end(), [&](const Expected& e) {
      return QtWidget(e.control) == child->object();
    });
    ASSERT_NE(expected, controls.end()) << "a control that is not on the window's list";
    SCOPED_TRACE(expected->control->Name());
    EXPECT_EQ(child->role(), expected->role);
    EXPECT_EQ(child->text(QAccessible::Name).toStdString(), expected->name);
  }

  // The drive selector's item is its value, not its name; the label tells which list it names.
  EXPECT_EQ(Accessible(form_->DriveComboBox1)->text(QAccessible::Value).toStdString(), c_);
  const auto labelled = Accessible(form_->Label1)->relations(QAccessible::Labelled);
  ASSERT_EQ(labelled.size(), 1);
  EXPECT_EQ(labelled.front().first->object(), QtWidget(form_->DirectoryListBox1));
}

TEST_F(MainWindowAccessibility, TheLabelHasNoAcceleratorToMoveTheFocus) {
  QtWidget(form_.get())->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(QtWidget(form_.get())));
  form_->btnClose->SetFocus();
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_S, Qt::AltModifier);
  EXPECT_EQ(form_->ActiveControl(), form_->btnClose);
}

}  // namespace
