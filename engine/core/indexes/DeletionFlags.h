#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "dbf/DbfHeader.h"
#include "dbf/DbfLayout.h"
#include "storage/FileSystem.h"

namespace engine {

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

}  // namespace engine
