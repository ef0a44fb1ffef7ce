#include "dbf/RecordWindow.h"

#include <algorithm>
#include <cstring>

#include "storage/FileSystem.h"

namespace engine {

RecordWindow::RecordWindow(File& file, std::uint64_t firstRecordOffset, std::uint32_t recordLength,
                           std::uint32_t recordCount, std::size_t windowBytes)
    : file_(file),
      firstRecordOffset_(firstRecordOffset),
      recordLength_(recordLength),
      recordCount_(recordCount),
      recordsPerWindow_(static_cast<std::uint32_t>(std::min<std::size_t>(
          recordCount,
          std::max<std::size_t>(1, windowBytes / std::max<std::uint32_t>(recordLength, 1))))) {
  buffer_.resize(std::size_t{recordsPerWindow_} * recordLength_);
}

RecordWindow::~RecordWindow() = default;

std::span<const std::byte> RecordWindow::MoveTo(std::uint32_t index) {
  // Windows start at multiples of their size, so a walk in either direction reads each once.
  const std::uint32_t first = index - index % recordsPerWindow_;
  const std::uint32_t count = std::min(recordsPerWindow_, recordCount_ - first);
  writable_.reset();
  count_ = 0;
  file_.ReadAt(firstRecordOffset_ + std::uint64_t{first} * recordLength_,
               std::span(buffer_).first(std::size_t{count} * recordLength_));
  first_ = first;
  count_ = count;
  return {buffer_.data() + static_cast<std::size_t>(index - first_) * recordLength_, recordLength_};
}

void RecordWindow::PrepareWrite(std::uint32_t index) {
  Record(index);  // brings the record's window in
  if (!writable_) {
    writable_ = file_.Map(firstRecordOffset_ + std::uint64_t{first_} * recordLength_,
                          std::size_t{count_} * recordLength_, true);
  }
}

void RecordWindow::Write(std::uint32_t index, std::span<const std::byte> record) {
  PrepareWrite(index);
  const std::size_t at = static_cast<std::size_t>(index - first_) * recordLength_;
  std::memcpy(writable_->Bytes().data() + at, record.data(), recordLength_);
  std::memcpy(buffer_.data() + at, record.data(), recordLength_);
}

}  // namespace engine
