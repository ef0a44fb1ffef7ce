#pragma once

#include <cstdint>
#include <span>

namespace engine {

// Keeps one index of an open table in step with the table's records. On each post the table
// first asks the upkeep of every tag to check the change, then readies the record's write, then has
// each apply the change, and then writes the record, which can no longer fail. The
// bytes are the record as stored and as it is about to be stored, deletion flag included.
class TagUpkeep {
 public:
  virtual ~TagUpkeep() = default;

  // Refuses the post by throwing (an EngineFailure such as a key violation); changes nothing.
  virtual void CheckPost(std::uint32_t recordNumber, std::span<const std::byte> stored,
                         std::span<const std::byte> replacement) = 0;
  // Updates the index for the post. A failure here must leave the index as it was.
  virtual void ApplyPost(std::uint32_t recordNumber, std::span<const std::byte> stored,
                         std::span<const std::byte> replacement) = 0;
};

}  // namespace engine
