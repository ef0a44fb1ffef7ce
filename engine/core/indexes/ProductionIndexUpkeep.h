#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "core/indexes/IndexBehindMark.h"
#include "core/indexes/TableTags.h"
#include "core/indexes/TagUpkeep.h"
#include "core/session/NameResolution.h"
#include "dbf/DbfHeader.h"
#include "mdx/MdxUpdater.h"
#include "storage/FileSystem.h"
#include "storage/FileTransaction.h"

namespace engine {

// The production index of a table open for exclusive use, kept in step with the table's posts
// through one MdxTagUpkeep per tag. It holds the .mdx open for writing while the table is open,
// and the mark that the index may be behind while posts change it. After a change to the index
// that stopped halfway, every further change is refused, and the mark stays for the next open. A
// post that changes the key of a dBASE unique tag has the whole index rebuilt from the records at
// the close.
class ProductionIndexUpkeep {
 public:
  // Opens the table's .mdx for writing and evaluates its tags over the table's fields. Throws an
  // EngineFailure saying why when the engine cannot keep them up to date (the table is then read
  // only): a tag it cannot evaluate, a damaged file, an index file it may not write. table is the
  // open table file, header its header; both outlive this object. staging, when given, is the
  // transaction of the table change the table is open in, where a rebuild at the close is staged.
  ProductionIndexUpkeep(FileSystem& fileSystem, const TableFiles& files, File& table,
                        const DbfHeader& header, FileTransaction* staging = nullptr);
  ~ProductionIndexUpkeep();

  ProductionIndexUpkeep(const ProductionIndexUpkeep&) = delete;
  ProductionIndexUpkeep& operator=(const ProductionIndexUpkeep&) = delete;

  std::size_t TagCount() const { return tags_.size(); }
  bool HasPrimaryTag() const { return hasPrimary_; }

  // One upkeep per tag, for the table cursor to attach; they live no longer than this object.
  std::vector<std::unique_ptr<TagUpkeep>> MakeTagUpkeep();

  // At a clean close, once the table file is flushed: flushes the index, rebuilds it from the
  // records when a post left it owing that, and then removes the mark.
  void Close();

 private:
  FileSystem& fileSystem_;
  FileTransaction* staging_;
  TableFiles files_;
  File& table_;
  const DbfHeader& header_;
  ProductionIndex index_;
  std::unique_ptr<File> file_;
  std::unique_ptr<MdxUpdater> updater_;
  std::optional<IndexBehindMark> mark_;
  std::vector<TableTag> tags_;
  bool hasPrimary_ = false;
};

}  // namespace engine
