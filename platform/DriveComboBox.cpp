/*
 * Shows the volume of a folder and, when the user chooses another, moves the linked folder list
 * there. A choice enters at VolumeChosen, which picks a remembered folder and hands it to the
 * list; the list answers through FolderMoved, and ShowVolumeOf updates the display and the memory.
 * Each side holds a plain pointer to the other, so both destructors undo the link.
 */
#include "platform/DriveComboBox.h"

#include <filesystem>

#include "platform/Application.h"
#include "platform/Files.h"
#include "platform/Form.h"

namespace fs = std::filesystem;

namespace {

// The folder a volume's remembered folder stands for now: it, or the nearest folder above it
// that still exists, stopping at the root.
std::string ExistingFolder(std::string folder, const std::string& root) {
  std::error_code error;
  // With root "/mnt/usb", a lost "/mnt/usb/a/b" becomes "/mnt/usb/a" if that exists. The root is
  // returned unchecked; if it is gone too, SetFolderPath throws.
  while (folder.size() > root.size() && !fs::is_directory(PathOf(folder), error))
    folder = NativeFolderPath(TextOf(PathOf(folder).parent_path()));
  return folder;
}

}  // namespace

TDriveComboBox::TDriveComboBox(TForm* parent) : TControl(parent), volumes_(MachineVolumes()) {
  CreateNative();
  // One entry for each volume must exist before ShowVolumeOf writes to it by index.
  lastFolders_.resize(volumes_.size());

  std::error_code error;
  const fs::path current = fs::current_path(error);
  ShowVolumeOf(error ? TextOf(fs::path("/").root_path()) : NativeFolderPath(TextOf(current)));
}

TDriveComboBox::~TDriveComboBox() {
  if (dirList_ != nullptr)
    dirList_->Unfollow(this);
}

std::string TDriveComboBox::ItemText(const TVolume& volume) {
  std::string text = volume.root;
  // On Windows "C:\" becomes "C:"; a lone "/" is kept, as it would leave no text.
  if (text.size() > 1 && text.back() == static_cast<char>(fs::path::preferred_separator))
    text.pop_back();
  if (!volume.label.empty())
    text += " [" + volume.label + "]";
  return text;
}

void TDriveComboBox::SetDirList(TDirectoryListBox* list) {
  if (dirList_ != nullptr)
    dirList_->Unfollow(this);
  dirList_ = list;
  if (dirList_ == nullptr)
    return;
  dirList_->Follow(this);
  ShowVolumeOf(dirList_->FolderPath());
}

void TDriveComboBox::FolderMoved(const std::string& folder) {
  ShowVolumeOf(folder);
}

void TDriveComboBox::FollowEnded() {
  dirList_ = nullptr;
}

void TDriveComboBox::AdjustSize() {
  SetSize(Bounds().Width(), PreferredHeightNative());
}

void TDriveComboBox::ShowVolumeOf(const std::string& folder) {
  const int index = VolumeIndexOf(volumes_, folder);
  // A folder on no known volume is not remembered, and the index -1 goes on to the display.
  if (index >= 0) {
    lastFolders_[static_cast<std::size_t>(index)] = folder;
    KeepCurrentFolder(volumes_[static_cast<std::size_t>(index)], folder);
  }
  // Lets the backend tell this change of the shown item from a choice by the user, which would
  // move the list again.
  showing_ = true;
  ShowIndexNative(index);
  showing_ = false;
}

void TDriveComboBox::VolumeChosen(int index) {
  if (dirList_ == nullptr || index < 0 || index >= static_cast<int>(volumes_.size()))
    return;
  const auto volume = static_cast<std::size_t>(index);
  const std::string& root = volumes_[volume].root;
  // The system's folder for the volume comes first, then the selector's own memory, then the root.
  std::string folder = KeptCurrentFolder(volumes_[volume]);
  if (folder.empty())
    folder = lastFolders_[volume].empty() ? root : lastFolders_[volume];
  // Never the list's own folder, which lies on the volume shown: always a move.
  try {
    dirList_->SetFolderPath(ExistingFolder(folder, root));
  } catch (...) {
    ShowVolumeOf(dirList_->FolderPath());  // the list stayed where it was
    throw;
  }
}
