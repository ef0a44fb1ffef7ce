#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <stdexcept>
#include <vector>

namespace engine {

// A list of (key, record number) entries with keys of one length, kept in one flat buffer: what
// a caller expects a tag to hold, for MdxFile::Check.
class MdxEntryList {
 public:
  explicit MdxEntryList(std::size_t keyLength) : keyLength_(keyLength) {}

  void Add(std::span<const std::byte> key, std::uint32_t record) {
    if (key.size() != keyLength_)
      throw std::invalid_argument("An index entry key of the wrong length");
    keys_.insert(keys_.end(), key.begin(), key.end());
    records_.push_back(record);
  }

  std::size_t KeyLength() const { return keyLength_; }
  std::size_t Size() const { return records_.size(); }
  std::span<const std::byte> Key(std::size_t i) const {
    return std::span<const std::byte>(keys_).subspan(i * keyLength_, keyLength_);
  }
  std::uint32_t Record(std::size_t i) const { return records_[i]; }

 private:
  std::size_t keyLength_;
  std::vector<std::byte> keys_;
  std::vector<std::uint32_t> records_;
};

}  // namespace engine
