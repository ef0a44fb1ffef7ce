#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

#include "core/indexes/TableTags.h"
#include "core/session/NameResolution.h"
#include "dbf/DbfHeader.h"
#include "storage/FileSystem.h"

namespace engine {

// A table held for a change: open for writing and locked exclusively by the caller, who keeps it so
// until the change is done and reopens it only afterwards.
struct HeldTable {
  FileSystem& fileSystem;
  std::filesystem::path folder;
  TableFiles files;
  File& file;
  const DbfHeader& header;
  const ProductionIndex* index;  // nullptr when the table has no .mdx

  std::string FileName() const { return files.table.filename().string(); }
};

// Records are read and written in blocks of about this many bytes.
inline constexpr std::size_t kRebuildBlockBytes = std::size_t{1} << 20;

}  // namespace engine
