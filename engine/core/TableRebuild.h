#pragma once

#include <cstddef>
#include <filesystem>

#include "core/NameResolution.h"
#include "core/RestructureRequest.h"
#include "core/TableTags.h"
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

// Rebuilds the table with the plan's fields: every record is carried over, deleted ones with their
// flag, kept fields byte for byte and converted fields through their ValueConversion, into a new
// table file; the production index is written anew for the new structure, with every tag the table
// had and the plan's new tag. Both replace the old files in one FileTransaction. A value that does
// not fit its new field, a tag that cannot be kept, two records with one key in a tag that allows
// it once, a full disk: each stops the rebuild with an EngineFailure and the table as it was.
void RebuildTable(const HeldTable& table, const RestructurePlan& plan);

}  // namespace engine
