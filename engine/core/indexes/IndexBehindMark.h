#pragma once

#include <filesystem>

#include "core/indexes/DeletionFlags.h"
#include "core/indexes/TableTags.h"
#include "mdx/MdxUpdater.h"
#include "storage/FileSystem.h"

namespace engine {

// The mark beside a table that its production index may be behind its records
// ("zip.dbf.~rebuild-index"). Posts are not wrapped in a rebuild; instead the mark is made durable
// before the first post that changes an index, and removed once a clean close has flushed the
// index and the table, or, when a post changed a dBASE unique tag, once the close has also
// committed an index rebuilt from the records. An open that finds it rebuilds the index from the
// records, so a crash at any instant before the removal leaves an index that is made right.
bool IndexMarkerExists(FileSystem& fileSystem, const std::filesystem::path& table);
void CreateIndexMarker(FileSystem& fileSystem, const std::filesystem::path& table);
// Nothing to do when there is no mark.
void RemoveIndexMarker(FileSystem& fileSystem, const std::filesystem::path& table);

// What the tags of one production index share while posts change it: the updater that
// writes the index, the mark, made durable before the first change, the refusal of every change
// after one that stopped halfway (the mark then stays for the next open), and whether the index is
// to be rebuilt from the records at the close (the mark stays until it is). An index staged in a
// table change needs no mark: it replaces the table's index whole, with the records, or not at all.
class IndexBehindMark {
 public:
  // file is the open .mdx that updater writes; both outlive this object, as does the table file
  // that deletion reads. staged: the index is staged in a table change.
  IndexBehindMark(FileSystem& fileSystem, std::filesystem::path table, File& file,
                  MdxUpdater& updater, DeletionFlags deletion, bool staged);

  IndexBehindMark(const IndexBehindMark&) = delete;
  IndexBehindMark& operator=(const IndexBehindMark&) = delete;

  // Called before each change to the index: makes the mark durable before the first.
  void BeforeChange();
  // A change to the index failed partway: refuse every further one.
  void MarkBroken() { broken_ = true; }
  bool Broken() const { return broken_; }
  // A post changed a tag that is not kept entry by entry: the index is rebuilt at the close.
  void RebuildAtClose() { rebuildOwed_ = true; }

  MdxUpdater& Updater() { return updater_; }
  const std::filesystem::path& Table() const { return table_; }
  const DeletionFlags& Deletion() const { return deletion_; }

  // At a clean close, once the table file is flushed: flushes the index and removes the mark, but
  // keeps it when the index is owed a rebuild, which RebuildOwed then says.
  void Close();
  bool RebuildOwed() const { return marked_ && !broken_ && rebuildOwed_; }
  // Once the owed rebuild has replaced the index: removes the mark.
  void Rebuilt();

 private:
  FileSystem& fileSystem_;
  std::filesystem::path table_;
  File& file_;
  MdxUpdater& updater_;
  DeletionFlags deletion_;
  bool staged_;
  bool marked_ = false;
  bool broken_ = false;
  bool rebuildOwed_ = false;
};

}  // namespace engine
