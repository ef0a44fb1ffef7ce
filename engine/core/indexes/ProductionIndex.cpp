/*
 * Loads the version and tags of an .mdx into a value that needs no open file afterwards, and looks
 * up the first tag flagged primary.
 */
#include "core/indexes/ProductionIndex.h"

#include <algorithm>
#include <memory>

#include "core/session/IndexFailures.h"
#include "mdx/MdxFile.h"

namespace engine {

const MdxTag* ProductionIndex::PrimaryTag() const {
  const auto found =
      std::find_if(tags.begin(), tags.end(), [](const MdxTag& tag) { return tag.primary; });
  // The pointer leads into tags, so it lasts only while that vector stays unchanged.
  return found == tags.end() ? nullptr : &*found;
}

ProductionIndex ReadProductionIndex(FileSystem& fileSystem, const std::filesystem::path& path) {
  return TranslatingIndexFailures(path, [&] {
    const std::unique_ptr<File> file = fileSystem.Open(path, OpenMode::kReadOnly);
    const MdxFile mdx(*file);
    return ProductionIndex{path, mdx.Version(), mdx.Tags()};
  });
}

}  // namespace engine
