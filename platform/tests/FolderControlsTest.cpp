// The folder list and the drive selector, linked as on the main window, on two fake volumes.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QListWidget>
#include <QTest>
#include <filesystem>
#include <memory>

#include "FolderControlsForm.h"
#include "platform/Application.h"
#include "platform/DirectoryListBox.h"
#include "platform/DriveComboBox.h"
#include "platform/Files.h"
#include "platform/Form.h"
#include "platform/qt/Native.h"
#include "support/WindowTesting.h"

namespace fs = std::filesystem;

namespace {

using zipfixtest::FakeVolumes;
using zipfixtest::ModalBox;
using zipfixtest::ModalBoxOf;
using zipfixtest::TestFolder;
using zipfixtest::WaitFor;

class FolderControls : public FolderControlsForm {
 protected:
  void SetUp() override {
    c_ = temp_.MakeFolder("C");
    d_ = temp_.MakeFolder("D");
    temp_.MakeFolder("C/streets/north");
    temp_.MakeFolder("C/streets/South");
    temp_.MakeFolder("C/streets/alpha");
    temp_.MakeFolder("C/streets/.hidden");
    temp_.MakeFile("C/streets/zip.dbf");
    temp_.MakeFolder("D/data");
    volumes_ = std::make_unique<FakeVolumes>(
        std::vector<TVolume>{{c_, TVolumeKind::Fixed, ""}, {d_, TVolumeKind::Removable, "STICK"}});
  }

  void ShowForm() {
    form_->Show();
    QtWidget(form_.get())->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(QtWidget(form_.get())));
  }

  QListWidget* ListWidget() const { return static_cast<QListWidget*>(QtWidget(list_)); }
  QComboBox* ComboWidget() const { return static_cast<QComboBox*>(QtWidget(combo_)); }

  std::vector<std::string> ItemTexts() const {
    std::vector<std::string> texts;
    for (int row = 0; row < ListWidget()->count(); ++row)
      texts.push_back(ListWidget()->item(row)->text().toStdString());
    return texts;
  }

  QPoint ItemCentre(int row) const {
    return ListWidget()->visualItemRect(ListWidget()->item(row)).center();
  }

  TestFolder temp_;
  std::string c_;
  std::string d_;
  std::unique_ptr<FakeVolumes> volumes_;
};

TEST_F(FolderControls, StartOnTheCurrentFolderWithoutOnChange) {
  MakeForm(c_ + "/streets");
  EXPECT_EQ(list_->FolderPath(), c_ + "/streets");
  EXPECT_EQ(ItemTexts(),
            (std::vector<std::string>{c_, "streets", ".hidden", "alpha", "north", "South"}));
  EXPECT_EQ(
      list_->ItemPaths(),
      (std::vector<std::string>{c_, c_ + "/streets", c_ + "/streets/.hidden", c_ + "/streets/alpha",
                                c_ + "/streets/north", c_ + "/streets/South"}));
  EXPECT_EQ(ListWidget()->currentRow(), 1);
  EXPECT_FALSE(ListWidget()->item(0)->icon().isNull());
  EXPECT_EQ(combo_->VolumeIndex(), 0);
  EXPECT_EQ(ComboWidget()->itemText(1).toStdString(), d_ + " [STICK]");
  EXPECT_FALSE(ComboWidget()->itemIcon(1).isNull());
  EXPECT_TRUE(seen_.empty());
}

TEST_F(FolderControls, FolderOutsideEveryVolumeListsFromTheFileSystemRoot) {
  MakeForm(temp_.Path());
  EXPECT_EQ(list_->ItemPaths().front(), "/");
  EXPECT_EQ(list_->FolderPath(), temp_.Path());
  EXPECT_EQ(combo_->VolumeIndex(), -1);
}

TEST_F(FolderControls, AssigningFolderPathFollowsTheFourRules) {
  MakeForm(c_);
  list_->SetFolderPath("");
  list_->SetFolderPath(c_);
  EXPECT_TRUE(seen_.empty()) << "empty and equal text do nothing";

  list_->SetFolderPath(c_ + "/streets/north/");
  EXPECT_EQ(seen_, std::vector<std::string>{c_ + "/streets/north"});
  EXPECT_EQ(list_->ItemPaths().back(), c_ + "/streets/north");

  // Not equal as text, so it is a move, though to the same folder.
  list_->SetFolderPath(c_ + "/streets/north/");
  EXPECT_EQ(seen_.size(), 2u);

  EXPECT_THROW(list_->SetFolderPath(c_ + "/streets/missing"), EInOutError);
  EXPECT_THROW(list_->SetFolderPath(c_ + "/streets/zip.dbf"), EInOutError);
  EXPECT_EQ(list_->FolderPath(), c_ + "/streets/north");
  EXPECT_EQ(seen_.size(), 2u);
}

TEST_F(FolderControls, DoubleClickOrEnterOpensAFolderSingleClickAndArrowsOnlySelect) {
  MakeForm(c_ + "/streets");
  ShowForm();
  QWidget* viewport = ListWidget()->viewport();

  QTest::mouseClick(viewport, Qt::LeftButton, {}, ItemCentre(3));
  QTest::keyClick(ListWidget(), Qt::Key_Down);
  QTest::mouseDClick(viewport, Qt::LeftButton, {}, ItemCentre(1));  // the current folder
  EXPECT_TRUE(seen_.empty());
  EXPECT_EQ(list_->FolderPath(), c_ + "/streets");

  QTest::mouseDClick(viewport, Qt::LeftButton, {}, ItemCentre(4));
  EXPECT_EQ(seen_, std::vector<std::string>{c_ + "/streets/north"});

  ListWidget()->setCurrentRow(0);
  QTest::keyClick(ListWidget(), Qt::Key_Return);
  EXPECT_EQ(seen_, (std::vector<std::string>{c_ + "/streets/north", c_}));
}

TEST_F(FolderControls, ChoosingAVolumeGoesToItsRememberedFolderWithOneChange) {
  MakeForm(c_ + "/streets");
  ComboWidget()->setCurrentIndex(1);
  EXPECT_EQ(seen_, std::vector<std::string>{d_}) << "a volume never visited: its root";

  list_->SetFolderPath(d_ + "/data");
  ComboWidget()->setCurrentIndex(0);
  ComboWidget()->setCurrentIndex(1);
  EXPECT_EQ(seen_, (std::vector<std::string>{d_, d_ + "/data", c_ + "/streets", d_ + "/data"}));

  // A remembered folder that is gone: the nearest one above it that is not.
  fs::remove(d_ + "/data");
  ComboWidget()->setCurrentIndex(0);
  ComboWidget()->setCurrentIndex(1);
  EXPECT_EQ(seen_.back(), d_);
}

TEST_F(FolderControls, MovingTheListToAnotherVolumeSwitchesTheSelectorWithOneChange) {
  MakeForm(c_ + "/streets");
  list_->SetFolderPath(d_ + "/data");
  EXPECT_EQ(combo_->VolumeIndex(), 1);
  EXPECT_EQ(seen_, std::vector<std::string>{d_ + "/data"});
}

TEST_F(FolderControls, DroppedDownListMovesOnArrowsAndClosesOnEscOrEnter) {
  MakeForm(c_ + "/streets");
  ShowForm();
  ComboWidget()->showPopup();
  QAbstractItemView* view = ComboWidget()->view();
  ASSERT_TRUE(WaitFor([&] { return view->isVisible(); }));

  QTest::keyClick(view, Qt::Key_Down);
  EXPECT_EQ(seen_, std::vector<std::string>{d_});
  EXPECT_TRUE(view->isVisible());
  QTest::keyClick(view, Qt::Key_Escape);
  EXPECT_TRUE(WaitFor([&] { return !view->isVisible(); }));

  ComboWidget()->showPopup();
  ASSERT_TRUE(WaitFor([&] { return view->isVisible(); }));
  QTest::keyClick(view, Qt::Key_Return);  // on the volume shown: closes, moves nothing
  EXPECT_TRUE(WaitFor([&] { return !view->isVisible(); }));
  EXPECT_EQ(seen_.size(), 1u);
  EXPECT_TRUE(form_->Visible());
}

TEST_F(FolderControls, VolumeThatIsGoneShowsAnErrorAndNothingMoves) {
  MakeForm(c_ + "/streets");
  fs::remove_all(d_);
  const ModalBox box = ModalBoxOf([&] { ComboWidget()->setCurrentIndex(1); });
  EXPECT_TRUE(box.stopIcon);
  EXPECT_EQ(box.text, "Cannot open the folder \"" + d_ + "\": No such file or directory.");
  EXPECT_EQ(combo_->VolumeIndex(), 0);
  EXPECT_EQ(list_->FolderPath(), c_ + "/streets");
  EXPECT_TRUE(seen_.empty());
}

TEST_F(FolderControls, TheListTellsItsOneFollowerOfEachMoveBeforeOnChange) {
  MakeForm(c_ + "/streets");
  // Notes what it is told, with the list's folder and the count of OnChange runs at the time.
  struct Follower : TFolderFollower {
    Follower(const TDirectoryListBox& followed, const std::vector<std::string>& changesSeen)
        : list(followed), changes(changesSeen) {}
    void FolderMoved(const std::string& folder) override {
      told.push_back(folder + " (list on " + list.FolderPath() + ", " +
                     std::to_string(changes.size()) + " changes)");
    }
    void FollowEnded() override { told.push_back("ended"); }
    const TDirectoryListBox& list;
    const std::vector<std::string>& changes;
    std::vector<std::string> told;
  } follower(*list_, seen_);

  list_->Follow(&follower);
  EXPECT_EQ(combo_->DirList(), nullptr) << "the selector that followed it is let go";
  const std::string north = c_ + "/streets/north";
  list_->SetFolderPath(north);
  list_->SetFolderPath(north);
  EXPECT_THROW(list_->SetFolderPath(c_ + "/missing"), EInOutError);
  list_->OpenItem(0);
  list_->Unfollow(&follower);
  list_->SetFolderPath(d_);
  EXPECT_EQ(combo_->VolumeIndex(), 0) << "a selector let go no longer follows the list";
  list_->Follow(&follower);
  delete list_;
  list_ = nullptr;
  EXPECT_EQ(follower.told,
            (std::vector<std::string>{north + " (list on " + north + ", 0 changes)",
                                      c_ + " (list on " + c_ + ", 1 changes)", "ended"}));
}

TEST_F(FolderControls, SelectorAndListEachOutliveTheOther) {
  MakeForm(c_ + "/streets");
  delete list_;
  list_ = nullptr;
  EXPECT_EQ(combo_->DirList(), nullptr);
  ComboWidget()->setCurrentIndex(1);
  EXPECT_EQ(combo_->VolumeIndex(), 1);

  MakeForm(c_ + "/streets");
  delete combo_;
  combo_ = nullptr;
  list_->SetFolderPath(d_ + "/data");
  EXPECT_EQ(seen_, std::vector<std::string>{d_ + "/data"});
}

}  // namespace
