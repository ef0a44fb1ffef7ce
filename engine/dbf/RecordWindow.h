#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace engine {

class File;
class MappedRegion;

// The records of a table seen through a sliding window: the records that begin in one 2 MB-aligned
// span of the file, so that a walk makes one system call per window, none per record, and resident
// memory stays bounded however large the table.
//
// The window is read into a buffer that is reused for every window: on virtual machines whose
// page tables are costly, reading a mapped file page by page takes several times as long as
// reading it into memory. The first write into a window maps the window for writing and has the
// kernel fill in its page tables at once, where it can, so the writes that follow take no page
// faults; from then on the window's records are read from and written to that shared mapping, so
// each write reaches the file at once with one copy and without a system call, and a process
// that is killed loses nothing it wrote. Once a record has been written, the windows the walk
// reaches next are mapped for writing straight away, without being read into the buffer: a pass
// that writes as it goes reads each record once. A window shows the records as they were when it
// was read or mapped: on a table shared with other writers, their changes show once the cursor
// reads that window again.
class RecordWindow {
 public:
  static constexpr std::size_t kDefaultWindowBytes = std::size_t{2} << 20;

  RecordWindow(File& file, std::uint64_t firstRecordOffset, std::uint32_t recordLength,
               std::uint32_t recordCount, std::size_t windowBytes = kDefaultWindowBytes);
  ~RecordWindow();

  RecordWindow(const RecordWindow&) = delete;
  RecordWindow& operator=(const RecordWindow&) = delete;

  // The bytes of record index (from 0, below the record count), valid until the window moves.
  // Throws FileError when the file cannot be read.
  std::span<const std::byte> Record(std::uint32_t index) {
    if (index - first_ < count_)
      return {records_ + static_cast<std::size_t>(index - first_) * recordLength_, recordLength_};
    return MoveTo(index);
  }

  // The bytes of record index and of the records after it in its window, which a walk that
  // looks at records one after another can loop over itself. Throws FileError.
  std::span<const std::byte> RecordsFrom(std::uint32_t index) {
    Record(index);
    return {records_ + static_cast<std::size_t>(index - first_) * recordLength_,
            static_cast<std::size_t>(count_ - (index - first_)) * recordLength_};
  }
  // The most records a window holds.
  std::uint32_t MostRecordsInWindow() const { return mostRecords_; }

  // The bytes of record index when the window holds it, else empty.
  std::span<const std::byte> RecordInWindow(std::uint32_t index) const {
    if (index - first_ < count_)
      return {records_ + static_cast<std::size_t>(index - first_) * recordLength_, recordLength_};
    return {};
  }

  // Where record index is stored in the file when its window is already mapped for writing, else
  // empty; a store into it is in the file at once.
  std::span<std::byte> WritableRecord(std::uint32_t index) {
    if (writableRecords_ != nullptr && index - first_ < count_)
      return {writableRecords_ + static_cast<std::size_t>(index - first_) * recordLength_,
              recordLength_};
    return {};
  }

  // Readies record index for writing (maps its window for writing); a Write of it that follows
  // cannot fail. The file must be open for writing. Throws FileError.
  void PrepareWrite(std::uint32_t index);
  // Stores record as record index in the file, at once.
  void Write(std::uint32_t index, std::span<const std::byte> record);

 private:
  std::span<const std::byte> MoveTo(std::uint32_t index);
  void MapForWriting(std::uint32_t first, std::uint32_t count);

  File& file_;
  std::uint64_t firstRecordOffset_;
  std::uint32_t recordLength_;
  std::uint32_t recordCount_;
  std::uint64_t windowBytes_;
  std::uint32_t mostRecords_ = 0;
  // Not zeroed: a window is read into it before it is used, and a walk that writes as it goes
  // maps its windows instead and never touches it.
  std::unique_ptr<std::byte[]> buffer_;
  const std::byte* records_ = nullptr;      // the window's records: the buffer, or the mapping
  std::byte* writableRecords_ = nullptr;    // the mapping, once the window has been written to
  std::uint32_t first_ = 0;                 // first record in the window
  std::uint32_t count_ = 0;                 // records in the window; 0 while there is none
  bool writing_ = false;                    // a record has been written: map windows at once
  std::unique_ptr<MappedRegion> writable_;  // the window, once it has been written to
};

}  // namespace engine
