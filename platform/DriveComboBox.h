#pragma once

#include <string>
#include <vector>

#include "platform/Control.h"
#include "platform/DirectoryListBox.h"
#include "platform/Volumes.h"

// The drive selector: a drop-down list of the machine's volumes, taken when it is created, each
// with a picture of its kind. It starts on the volume of the process's current folder.
//
// Linked to a folder list through DirList, it follows the list, which only the selector last
// linked to it follows: it shows the volume of the list's folder, and remembers the last folder
// made current on each volume, where the system keeps it (each drive's current folder, on
// Windows) or else itself. Choosing another volume, by mouse or keyboard and even while the
// list is dropped down, moves the folder list at once to the folder remembered for it (a volume
// never visited: its root), with one OnChange of the folder list. Choosing the volume it shows
// does nothing. Esc and Enter in the dropped-down list close it.
class TDriveComboBox : public TControl, private TFolderFollower {
 public:
  explicit TDriveComboBox(TForm* parent);
  ~TDriveComboBox() override;

  TDirectoryListBox* DirList() const { return dirList_; }
  void SetDirList(TDirectoryListBox* list);

  const std::vector<TVolume>& Volumes() const { return volumes_; }
  // The index of the volume shown, -1 when the folder lies on none of them.
  int VolumeIndex() const;

  // The user chose the volume at index. Called by the backend, inside the form's guard.
  void VolumeChosen(int index);
  // Whether the backend's showing of a volume is the selector's own, which chooses nothing.
  bool Showing() const { return showing_; }

  // The text of a volume's item: its root (a drive letter and a colon on Windows) and its label
  // in brackets.
  static std::string ItemText(const TVolume& volume);

 protected:
  void AdjustSize() override;

 private:
  // The linked folder list moved: the selector shows the folder's volume.
  void FolderMoved(const std::string& folder) override;
  void FollowEnded() override;

  // Shows the volume that holds folder and remembers folder for it, moving nothing.
  void ShowVolumeOf(const std::string& folder);

  // The toolkit's side (platform/<backend>/DriveComboBox.cpp).
  void CreateNative();
  void ShowIndexNative(int index);
  int PreferredHeightNative() const;

  std::vector<TVolume> volumes_;
  std::vector<std::string> lastFolders_;  // by volume; empty: never visited
  TDirectoryListBox* dirList_ = nullptr;
  bool showing_ = false;
};
