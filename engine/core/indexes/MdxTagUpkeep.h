#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/indexes/IndexBehindMark.h"
#include "core/indexes/TagUpkeep.h"
#include "mdx/IndexKeyDefinition.h"

namespace engine {

// How a tag follows the table's posts.
enum class TagPostRule {
  kEntryByEntry,       // each post moves the record's entry
  kRefusesDuplicates,  // the same, and a key another record holds is refused (primary, distinct)
  // A dBASE unique tag holds the first record of each key, which a post can change for records it
  // does not touch: a post that changes its key leaves the index to be rebuilt at the close.
  kRebuiltAtClose,
};

// Keeps one tag of a table's production index in step with the table's posts, through the
// index's MdxUpdater. CheckPost refuses, before anything is written, a new value that cannot be a
// key and, in a tag that refuses duplicates, a key another record holds (a key violation naming
// the key and that record). ApplyPost moves the record's entry to its new key, or, for a tag
// rebuilt at the close, makes the mark that the index is behind and has it rebuilt then; a post
// that leaves the key as it was costs no index work. Keys are made in buffers of this object:
// nothing is allocated per post.
class MdxTagUpkeep final : public TagUpkeep {
 public:
  MdxTagUpkeep(IndexBehindMark& mark, std::size_t tag, std::string tagName, IndexKeyDefinition key,
               TagPostRule rule);

  void CheckPost(std::uint32_t recordNumber, std::span<const std::byte> stored,
                 std::span<const std::byte> replacement) override;
  void ApplyPost(std::uint32_t recordNumber, std::span<const std::byte> stored,
                 std::span<const std::byte> replacement) override;

 private:
  // Makes the old and new keys; false when they are the same key.
  bool MakeKeys(std::span<const std::byte> stored, std::span<const std::byte> replacement);

  IndexBehindMark& mark_;
  std::size_t tag_;
  std::string tagName_;
  IndexKeyDefinition key_;
  TagPostRule rule_;
  std::vector<std::byte> oldKey_;
  std::vector<std::byte> newKey_;
};

}  // namespace engine
