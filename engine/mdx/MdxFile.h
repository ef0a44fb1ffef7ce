#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "mdx/MdxEntryList.h"
#include "mdx/MdxTag.h"
#include "storage/FileSystem.h"

namespace engine {

// Reads a production index (.mdx). The constructor checks the file header, the tag table and
// every tag header against the file; every node is checked as it is read (entry counts, page
// numbers within the file, no node reached twice, a bounded depth). A damaged file gives
// MdxCorruptError, never a crash or a read outside the file. Bytes the layout leaves unused are
// not looked at: real writers leave garbage there.
class MdxFile {
 public:
  explicit MdxFile(File& file);

  MdxVersion Version() const { return version_; }
  const std::string& TableName() const { return tableName_; }
  std::uint8_t LanguageDriver() const { return languageDriver_; }
  std::uint32_t PageCount() const { return pageCount_; }
  std::uint16_t BlockPages() const { return blockPages_; }
  std::uint32_t FreeListHead() const { return freeListHead_; }
  std::uint32_t FreeBlocks() const { return freeBlocks_; }

  const std::vector<MdxTag>& Tags() const { return tags_; }
  // The tag of that name, matched without regard to letter case; nullptr when there is none.
  const MdxTag* FindTag(std::string_view name) const;

  using EntryVisitor = std::function<void(std::span<const std::byte> key, std::uint32_t record)>;
  // Visits every entry of the tag in the order the tag keeps them.
  void Walk(const MdxTag& tag, const EntryVisitor& visit);

  // The record numbers of the entries whose key equals key (by value), in index order.
  // MdxUnsupportedError for a tag that cannot be searched (see MdxTag::unsupported).
  std::vector<std::uint32_t> FindRecords(const MdxTag& tag, std::span<const std::byte> key);

  // Checks that the tag is a sound B-tree (every leaf at one depth, each interior key the greatest
  // key of its child's subtree), that its keys are in order (equal keys by record number, none
  // repeated in a tag that holds each key once), that every record number is within
  // 1..recordCount, and that it holds exactly the expected entries, in any order given. The first
  // fault found is raised as MdxCorruptError.
  void Check(const MdxTag& tag, const MdxEntryList& expected, std::uint32_t recordCount);

  File& Underlying() { return file_; }

 private:
  void ReadTag(std::size_t slot, std::span<const std::byte> header);

  File& file_;
  MdxVersion version_ = MdxVersion::kDbase4;
  std::string tableName_;
  std::uint8_t languageDriver_ = 0;
  std::uint32_t pageCount_ = 0;
  std::uint16_t blockPages_ = 0;
  std::uint32_t freeListHead_ = 0;
  std::uint32_t freeBlocks_ = 0;
  std::vector<MdxTag> tags_;
};

}  // namespace engine
