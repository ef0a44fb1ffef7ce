#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "mdx/MdxTag.h"
#include "storage/FileSystem.h"

namespace engine {

// Keeps the tags of an existing production index in step with changes to its table, in place.
// Insert and Delete change one tag's B-tree: a full node splits in two (up to a new root), an
// emptied node leaves its parent and goes onto the file's free list, a root left with one child
// gives way to it, and every interior key stays the greatest key of its child's subtree. The
// file header's page count, free list and update date and each tag header's root, first and
// last leaf are kept right.
//
// Every page is written through File::WriteAt as soon as it changes, in an order that keeps the
// file readable if a change stops at any write: a new block is written, and counted in the file
// header, before anything points to it; a block is unlinked before it joins the free list. Such a
// file may hold an entry twice or leak a block, but loses no entry. The file must be open for
// writing and held exclusively while this object lives: it keeps the nodes it has read. A damaged
// node gives MdxCorruptError before anything is written; a tag the engine cannot search
// (MdxTag::unsupported) gives MdxUnsupportedError. Tags are named by their position in Tags().
// Evaluating a tag's FOR condition is the caller's part. A dBASE unique tag
// (MdxTag::KeepsFirstOfEachKey) is not changed entry by entry: Insert and Delete refuse it with
// MdxUnsupportedError, and the caller rebuilds it from the table.
class MdxUpdater {
 public:
  explicit MdxUpdater(File& file, MdxDate today = MdxDate::Today());
  ~MdxUpdater();
  MdxUpdater(const MdxUpdater&) = delete;
  MdxUpdater& operator=(const MdxUpdater&) = delete;

  const std::vector<MdxTag>& Tags() const;

  // The lowest record number whose key equals key, or none: what a caller asks before it
  // changes a record, to refuse a key a unique tag already holds. Writes nothing.
  std::optional<std::uint32_t> FindKey(std::size_t tag, std::span<const std::byte> key);

  // Adds an entry. In a tag that refuses duplicates, a key already held is refused with
  // DuplicateKeyError before anything is written.
  void Insert(std::size_t tag, std::span<const std::byte> key, std::uint32_t record);
  // Removes an entry; MdxCorruptError when the tag does not hold it.
  void Delete(std::size_t tag, std::span<const std::byte> key, std::uint32_t record);
  // Moves a record's entry from oldKey to newKey; nothing when they are the same key. A
  // duplicate is refused before anything is written.
  void Replace(std::size_t tag, std::span<const std::byte> oldKey,
               std::span<const std::byte> newKey, std::uint32_t record);

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace engine
