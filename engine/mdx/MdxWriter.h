#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "mdx/IndexKeyDefinition.h"
#include "mdx/MdxTag.h"
#include "storage/FileSystem.h"

namespace engine {

// One tag to write.
struct MdxTagDefinition {
  std::string name;        // at most 10 letters, digits or '_'; stored in upper case
  std::string expression;  // the key expression, e.g. "ZIP" or "LAST+FIRST"
  IndexKeyType keyType = IndexKeyType::kCharacter;
  std::uint16_t keyLength = 0;  // 1..100 for character keys, 12 numeric, 8 date
  // dBASE UNIQUE: the tag keeps the first record (lowest record number) of each key, and the
  // table may repeat keys.
  bool unique = false;
  bool distinct = false;  // refuses a second record with a key already held (level 7 only)
  // The table's primary index: refuses duplicates, and is marked as the primary (see Finish).
  bool primary = false;
  bool singleField = false;           // the key is one field as it stands
  std::uint64_t expectedEntries = 0;  // a hint that sizes memory up front; 0 if unknown
};

struct MdxWriteOptions {
  MdxVersion version = MdxVersion::kDbase4;
  std::string tableName;  // the table's base name, without extension
  std::uint8_t languageDriver = 0;
  MdxDate date = MdxDate::Today();
  // Memory for sorting keys, shared by the tags. Entries beyond it are sorted in runs through a
  // scratch file beside the output and merged.
  std::size_t memoryBudget = std::size_t{32} << 20;
};

// Writes a whole new production index from each tag's (key, record number) entries, at a path
// the caller chooses, so that the caller can move it into place when it is complete.
//
// Entries may come in any order. Into a file of the caller's, a first tag with its expected entry
// count given is built as its entries come while they come in index order, with no sorting; at
// the first entry out of order it is sorted as the other tags are, which gives the same file.
// Finish sorts them, keeps the first record of each key in a
// unique tag, refuses a key held twice in a distinct or primary tag (DuplicateKeyError names the
// key and both records), builds each tag's B-tree bottom-up and writes the file front to back in
// large blocks, then flushes a file it made itself to the disk (a caller's file is the caller's to
// flush: a FileTransaction flushes it at Commit). A version 3 file (level 7) marks a primary tag
// distinct; a version 2 file (dBASE III+, IV/5), which has no primary index of its own, marks it
// unique, with this engine's mark beside that (MdxLayout.h) so that it reads back as the primary.
//
// The output and the scratch file (ScratchPathFor) are created new, never over an existing
// file: leftovers of an earlier run that was cut off are the caller's to remove first. If Finish
// does not complete, both are removed, by Finish or by the destructor: the caller never finds
// half an index at the path.
class MdxWriter {
 public:
  // Raises MdxRequestError for bad definitions: no tags or more than 47, a name empty, too long,
  // of other characters or already taken, a key length the type does not allow, more than one
  // primary tag, a distinct tag in a version 2 file.
  MdxWriter(FileSystem& fileSystem, std::filesystem::path outputPath, MdxWriteOptions options,
            std::vector<MdxTagDefinition> tags);
  // Writes into output, an empty file that the caller made, keeps and flushes (a file staged in a
  // FileTransaction, which flushes it and moves it into place); sorted runs go to a scratch file at
  // scratchPath. The caller removes output when Finish does not complete.
  MdxWriter(FileSystem& fileSystem, File& output, std::filesystem::path scratchPath,
            MdxWriteOptions options, std::vector<MdxTagDefinition> tags);
  ~MdxWriter();
  MdxWriter(const MdxWriter&) = delete;
  MdxWriter& operator=(const MdxWriter&) = delete;

  // Adds the entry of one record to tag (its position in the definitions). The key has the
  // tag's key length; record numbers start at 1.
  void Add(std::size_t tag, std::span<const std::byte> key, std::uint32_t record);
  // Adds the entry of one record to tag, its key made from the record's bytes by key, which must
  // make keys of the tag's type and length. Raises what key.Encode raises; the entry is then not
  // added. The key is encoded once, straight into the form the writer sorts.
  void AddRecord(std::size_t tag, const IndexKeyDefinition& key, std::span<const std::byte> record,
                 std::uint32_t recordNumber);
  // Adds to tag the entries of the records laid end to end in records, recordLength bytes each
  // and numbered from firstRecordNumber on, as AddRecord adds each, in one call for a whole block
  // of a table. Stops before the first record whose key cannot be made and says how many records
  // it added: AddRecord of that record raises why.
  std::size_t AddRecords(std::size_t tag, const IndexKeyDefinition& key,
                         std::span<const std::byte> records, std::size_t recordLength,
                         std::uint32_t firstRecordNumber);

  void Finish();

  static std::filesystem::path ScratchPathFor(const std::filesystem::path& outputPath);

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace engine
