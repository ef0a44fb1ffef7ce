#pragma once

#include <string>
#include <vector>

#include "platform/Control.h"
#include "platform/Events.h"
#include "platform/Volumes.h"

// The hook by which a control follows a folder list's moves, as the drive selector shows the
// volume of the list's folder. A list has one follower at most.
class TFolderFollower {
 public:
  // The list has made folder current and shows it; its OnChange has yet to run.
  virtual void FolderMoved(const std::string& folder) = 0;
  // The list tells this follower nothing more: another follower took its place, or the list is
  // being destroyed.
  virtual void FollowEnded() = 0;

 protected:
  ~TFolderFollower() = default;
};

// One item of the folder list: what it shows, the folder it opens, how deep it lies below the
// volume's root, and whether it shows the open folder picture (the current folder and those
// above it) or the closed one (its subfolders).
struct TFolderItem {
  std::string name;
  std::string path;
  int level = 0;
  bool open = false;
};

// The folder list: one item for each folder from the volume's root down to the current folder,
// then the current folder's subfolders, hidden ones too, in sorted order, each with a folder
// picture. It starts on the process's current folder and runs no OnChange for that.
//
// FolderPath is the current folder's absolute path with no separator at the end, except for
// the file system's root. Every move of the current folder runs OnChange exactly once, after
// the list is rebuilt: a double-click on an item or Enter opens that folder; assigning
// FolderPath moves to the folder it names (see SetFolderPath); and the linked drive selector
// moves the list when another volume is chosen. A single click or an arrow key only selects.
class TDirectoryListBox : public TControl {
 public:
  explicit TDirectoryListBox(TForm* parent);
  ~TDirectoryListBox() override;

  const std::string& FolderPath() const { return folderPath_; }
  // Empty text, or text equal to FolderPath (SameFolderText), does nothing. Any other text makes
  // that folder current (a move, even when it names the same folder in another form): the follower,
  // such as the drive selector, is told before OnChange runs. Throws EInOutError, and stays where
  // it is, when the text names no folder.
  void SetFolderPath(const std::string& text);

  // Height of an item, in pixels (a design value until the form has applied its design).
  int ItemHeight() const { return itemHeight_; }
  void SetItemHeight(int height);

  // The full path of each item, in list order.
  const std::vector<std::string>& ItemPaths() const { return itemPaths_; }

  TNotifyEvent OnChange;

  // Makes follower the list's follower, ending the following of the one before.
  void Follow(TFolderFollower* follower);
  // Leaves the list with no follower, when follower is the one it has; follower is not told.
  void Unfollow(TFolderFollower* follower);

  // Opens the item at row, as a double-click on it does. Called by the backend, inside the
  // form's guard.
  void OpenItem(int row);

 protected:
  void ChangeScale(int numerator, int denominator) override;

 private:
  // Makes folder (in FolderPath's form) current: the move of SetFolderPath.
  void MoveTo(const std::string& folder);
  void Rebuild();

  // The toolkit's side (platform/<backend>/DirectoryListBox.cpp).
  void CreateNative();
  // Shows items, the one at row current, each itemHeight_ pixels high.
  void ShowItemsNative(const std::vector<TFolderItem>& items, int row);

  std::vector<TVolume> volumes_;
  std::string folderPath_;
  std::vector<std::string> itemPaths_;
  int itemHeight_ = 16;
  TFolderFollower* follower_ = nullptr;
};
