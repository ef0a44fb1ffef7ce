#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>

#include "core/indexes/TableTags.h"
#include "core/session/EngineFailure.h"
#include "mdx/MdxErrors.h"
#include "mdx/MdxWriter.h"

namespace engine {

// Hands the key of each record to an MdxWriter, one entry per tag, with no allocation per record.
class TagKeyFeeder {
 public:
  TagKeyFeeder(std::span<const TableTag> tags, MdxWriter& writer, std::filesystem::path table);

  // A value that cannot be a key is refused with kInvalidFieldValue, naming the record, the field
  // and the tag.
  void Add(std::span<const std::byte> record, std::uint32_t recordNumber);
  // Adds the records laid end to end in records, recordLength bytes each and numbered from
  // firstRecordNumber on, as Add adds each, refusing the same record for the same tag.
  void AddRecords(std::span<const std::byte> records, std::size_t recordLength,
                  std::uint32_t firstRecordNumber);

 private:
  EngineFailure Failure(std::size_t tag, std::span<const std::byte> record,
                        std::uint32_t recordNumber, const IndexKeyError& error) const;

  std::span<const TableTag> tags_;
  MdxWriter& writer_;
  std::filesystem::path table_;
};

}  // namespace engine
