#include "platform/Volumes.h"

#include <filesystem>

#include "platform/Files.h"

namespace {

// Whether root, a volume's root in the folder list's form, holds folder: folder is root or lies
// below it. A root ends in a separator only at the top of a file system ("/", "C:\").
bool Holds(const std::string& root, const std::string& folder) {
  if (folder.size() < root.size() || !SameFolderText(folder.substr(0, root.size()), root))
    return false;
  const auto separator = static_cast<char>(std::filesystem::path::preferred_separator);
  return folder.size() == root.size() || root.back() == separator ||
         folder[root.size()] == separator;
}

}  // namespace

int VolumeIndexOf(const std::vector<TVolume>& volumes, const std::string& folder) {
  int best = -1;
  std::size_t bestLength = 0;
  for (std::size_t i = 0; i < volumes.size(); ++i) {
    const std::string& root = volumes[i].root;
    if (!root.empty() && Holds(root, folder) && (best < 0 || root.size() > bestLength)) {
      best = static_cast<int>(i);
      bestLength = root.size();
    }
  }
  return best;
}
