#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>

#include "core/indexes/TableTags.h"
#include "mdx/MdxWriter.h"

namespace engine {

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

}  // namespace engine
