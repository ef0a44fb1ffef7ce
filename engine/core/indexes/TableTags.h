#pragma once

// The production index of a table as the table engine sees it: the tags an .mdx holds, each with
// the way its key is made from a record of the table, and the translation of the index module's
// failures into engine failures.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/session/EngineFailure.h"
#include "core/session/EngineResultCodes.h"
#include "dbf/DbfField.h"
#include "dbf/DbfHeader.h"
#include "mdx/IndexKeyDefinition.h"
#include "mdx/MdxErrors.h"
#include "mdx/MdxTag.h"
#include "mdx/MdxWriter.h"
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

// One tag of a table's production index, with how its key is made from the table's records.
struct TableTag {
  MdxTagDefinition definition;
  IndexKeyDefinition key;
};

// How the index module sees a table's fields.
std::vector<IndexKeyField> KeyFieldsOf(std::span<const DbfField> fields);

// The tags of index with their keys evaluated over fields (the table's fields, or the new fields of
// a restructure). A tag whose key the engine cannot evaluate over them (an expression it does not
// know or that names no field, a FOR condition, a descending order, a key type it does not
// support) is refused with kNotSupported, naming the tag: the engine cannot keep it up to date,
// so it changes nothing in such a table.
std::vector<TableTag> EvaluateTags(const ProductionIndex& index, std::span<const DbfField> fields,
                                   std::uint32_t recordCount);

// Hands the key of each record to an MdxWriter, one entry per tag, with no allocation per record.
class TagKeyFeeder {
 public:
  TagKeyFeeder(std::span<const TableTag> tags, MdxWriter& writer, std::filesystem::path table);

  // A value that cannot be a key is refused with kInvalidFieldValue, naming the record, the field
  // and the tag.
  void Add(std::span<const std::byte> record, std::uint32_t recordNumber);

 private:
  std::span<const TableTag> tags_;
  MdxWriter& writer_;
  std::filesystem::path table_;
};

// Whether records of a table file are deleted ones, for the failures that name records: each look
// reads one flag byte from the file, which only a failure does.
class DeletionFlags {
 public:
  DeletionFlags(File& file, const DbfHeader& header)
      : file_(file),
        firstRecordOffset_(header.headerLength),
        recordLength_(header.recordLength),
        recordCount_(header.recordCount) {}

  // recordNumber is 1-based. A record that cannot be read is not said to be deleted: the failure
  // being reported matters more than this detail of it.
  bool IsDeleted(std::uint32_t recordNumber) const;

 private:
  File& file_;
  std::uint64_t firstRecordOffset_;
  std::uint32_t recordLength_;
  std::uint32_t recordCount_;
};

// Whether a record, as stored, is a deleted one.
inline bool IsDeletedRecord(std::span<const std::byte> record) {
  return !record.empty() && record.front() == kDeletedRecordFlag;
}

// Runs body, turning the index module's failures into engine failures with table as their context:
// a damaged file (kCorruptIndex), what the engine cannot handle (kNotSupported), a request the
// index refuses (kInvalidParameter), a value that cannot be a key (kInvalidFieldValue), and two
// records with one key in a tag that allows each key once (kKeyViolation, naming the key and both
// records, and a deleted one as such when deletion can tell).
template <typename Body>
decltype(auto) TranslatingIndexFailures(const std::filesystem::path& table,
                                        const DeletionFlags* deletion, Body&& body) {
  try {
    return body();
  } catch (const DuplicateKeyError& error) {
    const auto name = [&](std::uint32_t record) {
      const bool deleted = deletion != nullptr && deletion->IsDeleted(record);
      return std::to_string(record) + (deleted ? " (deleted)" : "");
    };
    throw EngineFailure(kKeyViolation,
                        "Records " + name(error.FirstRecord()) + " and " +
                            name(error.SecondRecord()) + " have the same key '" + error.Key() +
                            "', which the index tag " + error.Tag() + " allows only once.",
                        {TableContext(table)});
  } catch (const MdxCorruptError& error) {
    throw EngineFailure(kCorruptIndex, error.what(), {TableContext(table)});
  } catch (const MdxUnsupportedError& error) {
    throw EngineFailure(kNotSupported, error.what(), {TableContext(table)});
  } catch (const MdxRequestError& error) {
    throw EngineFailure(kInvalidParameter, error.what(), {TableContext(table)});
  } catch (const IndexKeyError& error) {
    throw EngineFailure(kInvalidFieldValue, error.what(), {TableContext(table)});
  }
}

template <typename Body>
decltype(auto) TranslatingIndexFailures(const std::filesystem::path& table, Body&& body) {
  return TranslatingIndexFailures(table, nullptr, std::forward<Body>(body));
}

}  // namespace engine
