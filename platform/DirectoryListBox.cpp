/*
 * Lists the folders from a volume's root to the current folder, then its subfolders, and moves
 * between them. A double-click or an assigned path comes through SetFolderPath to MoveTo, which
 * checks the folder, stores it, rebuilds the rows, tells the follower and last runs OnChange.
 * Rebuild reads the disk afresh and keeps itemPaths_ in step with the rows shown, since OpenItem
 * finds a folder by its row number.
 */
#include "platform/DirectoryListBox.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <utility>

#include "platform/Application.h"
#include "platform/Files.h"
#include "platform/Form.h"
#include "platform/Text.h"

namespace fs = std::filesystem;

namespace {

// The subfolders of folder (following symbolic links), sorted as a user reads them: ignoring
// letter case first. Hidden ones count, since street data may be kept under one. A folder that
// cannot be read has none.
std::vector<std::string> Subfolders(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code error;
  // A read error part way ends the loop and keeps the names found so far.
  for (fs::directory_iterator entry(PathOf(folder), error), end; !error && entry != end;
       entry.increment(error)) {
    // A separate error code: an entry whose type cannot be read is skipped and does not end the
    // loop.
    std::error_code typeError;
    if (entry->is_directory(typeError))
      names.push_back(TextOf(entry->path().filename()));
  }
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    // Names such as Src and src tie here; the plain comparison then gives them a fixed order,
    // whatever order the disk returns.
    const int folded = CompareIgnoringCase(a, b);
    return folded != 0 ? folded < 0 : a < b;
  });
  return names;
}

std::string StartFolder() {
  std::error_code error;
  const fs::path current = fs::current_path(error);
  // A process whose current folder is gone starts the list at the root.
  return error ? TextOf(fs::path("/").root_path()) : NativeFolderPath(TextOf(current));
}

}  // namespace

TDirectoryListBox::TDirectoryListBox(TForm* parent)
    : TControl(parent), volumes_(MachineVolumes()), folderPath_(StartFolder()) {
  CreateNative();
  // Needs the native control, and volumes_ and folderPath_ already set.
  Rebuild();
}

TDirectoryListBox::~TDirectoryListBox() {
  if (follower_ != nullptr)
    follower_->FollowEnded();
}

void TDirectoryListBox::SetFolderPath(const std::string& text) {
  if (text.empty() || SameFolderText(text, folderPath_))
    return;
  MoveTo(NativeFolderPath(text));
}

void TDirectoryListBox::Follow(TFolderFollower* follower) {
  // The new follower is in place before the old one is told, so an Unfollow by the old one in
  // answer matches nothing and cannot unlink the new one.
  TFolderFollower* const previous = std::exchange(follower_, follower);
  if (previous != nullptr && previous != follower)
    previous->FollowEnded();
}

void TDirectoryListBox::Unfollow(TFolderFollower* follower) {
  if (follower_ == follower)
    follower_ = nullptr;
}

void TDirectoryListBox::SetItemHeight(int height) {
  if (height == itemHeight_)
    return;
  itemHeight_ = height;
  Rebuild();
}

void TDirectoryListBox::OpenItem(int row) {
  if (row < 0 || row >= static_cast<int>(itemPaths_.size()))
    return;
  // A copy, because the move rebuilds itemPaths_ and would leave a reference into it dangling.
  const std::string path = itemPaths_[static_cast<std::size_t>(row)];
  SetFolderPath(path);
}

void TDirectoryListBox::ChangeScale(int numerator, int denominator) {
  TControl::ChangeScale(numerator, denominator);
  SetItemHeight(ScaleValue(itemHeight_, numerator, denominator));
}

void TDirectoryListBox::MoveTo(const std::string& folder) {
  std::error_code error;
  // Checked before anything changes, so a refused folder leaves path, rows and follower as they
  // were.
  if (!fs::is_directory(PathOf(folder), error)) {
    // A path that exists but is a file sets no error; this gives the message its reason.
    if (!error)
      error = std::make_error_code(std::errc::not_a_directory);
    throw EInOutError("Cannot open the folder \"" + folder + "\": " + error.message());
  }
  folderPath_ = folder;
  Rebuild();
  if (follower_ != nullptr)
    follower_->FolderMoved(folderPath_);
  if (OnChange)
    OnChange(this);
}

void TDirectoryListBox::Rebuild() {
  std::vector<TFolderItem> items;
  // The current folder's path, from the volume's root down; a folder on no volume known lists
  // from its file system's root.
  const int volume = VolumeIndexOf(volumes_, folderPath_);
  const std::string root = volume >= 0 ? volumes_[static_cast<std::size_t>(volume)].root
                                       : TextOf(PathOf(folderPath_).root_path());
  items.push_back({root, root, 0, true});
  int level = 0;
  // At the root itself the relative path would be ".", which would add a false second row.
  if (folderPath_ != root) {
    std::string path = root;
    // With root "/" and folder "/srv/maps", this adds "srv" at level 1 and "maps" at level 2, with
    // the path "/srv/maps"; subfolders then get level 3.
    for (const fs::path& part : PathOf(folderPath_).lexically_relative(PathOf(root))) {
      const std::string name = TextOf(part);
      path = JoinPath(path, name);
      items.push_back({name, path, ++level, true});
    }
  }
  // Taken before the subfolders are added, while the current folder is still the last row.
  const int current = static_cast<int>(items.size()) - 1;

  for (const std::string& name : Subfolders(folderPath_))
    items.push_back({name, JoinPath(folderPath_, name), level + 1, false});

  // Refilled before the rows are shown, so that a row number from the backend finds its own path.
  itemPaths_.clear();
  for (const TFolderItem& item : items)
    itemPaths_.push_back(item.path);
  ShowItemsNative(items, current);
}
