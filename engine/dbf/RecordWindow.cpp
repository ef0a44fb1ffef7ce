#include "dbf/RecordWindow.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "storage/FileSystem.h"

namespace engine {

RecordWindow::RecordWindow(File& file, std::uint64_t firstRecordOffset, std::uint32_t recordLength,
                           std::uint32_t recordCount, std::size_t windowBytes)
    : file_(file),
      firstRecordOffset_(firstRecordOffset),
      recordLength_(recordLength),
      recordCount_(recordCount),
      windowBytes_(std::max<std::size_t>(windowBytes, 1)) {
  // At most this many records begin in one span of windowBytes.
  const std::uint64_t mostRecords = windowBytes_ / std::max<std::uint32_t>(recordLength_, 1) + 1;
  mostRecords_ = static_cast<std::uint32_t>(std::min<std::uint64_t>(recordCount, mostRecords));
  const std::size_t bufferBytes = std::size_t{mostRecords_} * recordLength_;
  buffer_ = std::make_unique_for_overwrite<std::byte[]>(bufferBytes);
  records_ = buffer_.get();
}

RecordWindow::~RecordWindow() = default;

std::span<const std::byte> RecordWindow::MoveTo(std::uint32_t index) {
  // A window holds the records that begin in one windowBytes-aligned span of the file, so a walk
  // in either direction reads each once, and a window mapped for writing starts where the
  // kernel's large pages do.
  const std::uint64_t spanStart =
      (firstRecordOffset_ + std::uint64_t{index} * recordLength_) / windowBytes_ * windowBytes_;
  const std::uint64_t step = std::max<std::uint32_t>(recordLength_, 1);
  const auto firstAt = [this, step](std::uint64_t offset) {
    return offset <= firstRecordOffset_ ? std::uint64_t{0}
                                        : (offset - firstRecordOffset_ + step - 1) / step;
  };
  const auto first = static_cast<std::uint32_t>(firstAt(spanStart));
  const auto end = static_cast<std::uint32_t>(
      std::min<std::uint64_t>(recordCount_, firstAt(spanStart + windowBytes_)));
  writable_.reset();
  writableRecords_ = nullptr;
  records_ = buffer_.get();
  count_ = 0;
  if (writing_) {
    // A walk that has written as it went will write here too: the mapping serves its reads, and
    // reading the window into the buffer first would only copy it once more.
    MapForWriting(first, end - first);
    first_ = first;
    count_ = end - first;
    return {records_ + static_cast<std::size_t>(index - first_) * recordLength_, recordLength_};
  }
  file_.ReadAt(firstRecordOffset_ + std::uint64_t{first} * recordLength_,
               std::span(buffer_.get(), std::size_t{end - first} * recordLength_));
  first_ = first;
  count_ = end - first;
  return {records_ + static_cast<std::size_t>(index - first_) * recordLength_, recordLength_};
}

void RecordWindow::PrepareWrite(std::uint32_t index) {
  Record(index);  // brings the record's window in
  if (writableRecords_ == nullptr)
    MapForWriting(first_, count_);
  writing_ = true;
}

void RecordWindow::MapForWriting(std::uint32_t first, std::uint32_t count) {
  writable_ = file_.Map(firstRecordOffset_ + std::uint64_t{first} * recordLength_,
                        std::size_t{count} * recordLength_, true);
  writableRecords_ = writable_->Bytes().data();
  // The mapping shows the file as it is now, which is what the next reads of the window must
  // see, and what each write then changes in one place.
  records_ = writableRecords_;
}

void RecordWindow::Write(std::uint32_t index, std::span<const std::byte> record) {
  PrepareWrite(index);
  std::memcpy(WritableRecord(index).data(), record.data(), recordLength_);
}

}  // namespace engine
