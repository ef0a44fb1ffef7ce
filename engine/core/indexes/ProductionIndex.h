#pragma once

#include <filesystem>
#include <vector>

#include "mdx/MdxTag.h"
#include "storage/FileSystem.h"

namespace engine {

// The tags of a table's .mdx as read from it.
struct ProductionIndex {
  std::filesystem::path file;
  MdxVersion version = MdxVersion::kDbase4;
  std::vector<MdxTag> tags;

  // The tag this engine takes as the table's primary index, or nullptr.
  const MdxTag* PrimaryTag() const;
};

// Reads the tags of the index file at path. A file the index module cannot read is refused with
// an engine failure (kCorruptIndex, kNotSupported) that says why.
ProductionIndex ReadProductionIndex(FileSystem& fileSystem, const std::filesystem::path& path);

}  // namespace engine
