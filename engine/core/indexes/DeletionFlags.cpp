/*
 * Looks up one record's deletion flag directly in the table file.
 */
#include "core/indexes/DeletionFlags.h"

namespace engine {

bool DeletionFlags::IsDeleted(std::uint32_t recordNumber) const {
  if (recordNumber == 0 || recordNumber > recordCount_)
    return false;
  std::byte flag{};
  try {
    // With a 97-byte header and 20-byte records, record 3's flag is at 97 + 2 * 20 = 137.
    file_.ReadAt(firstRecordOffset_ + std::uint64_t{recordNumber - 1} * recordLength_,
                 std::span(&flag, 1));
  } catch (const FileError&) {
    return false;
  }
  return flag == kDeletedRecordFlag;
}

}  // namespace engine
