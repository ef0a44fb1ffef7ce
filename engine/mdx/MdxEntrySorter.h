#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <vector>

#include "mdx/IndexKey.h"
#include "storage/FileSystem.h"

namespace engine::mdx {

// A temporary file that sorted runs of entries are appended to and read back from. It is
// created at its path on the first append (never over an existing file) and removed when this
// object goes away; without a path, it is the file system's unnamed temporary file, which leaves
// nothing beside the table.
class ScratchFile {
 public:
  ScratchFile(FileSystem& fileSystem, std::filesystem::path path);
  explicit ScratchFile(FileSystem& fileSystem);
  ~ScratchFile();
  ScratchFile(const ScratchFile&) = delete;
  ScratchFile& operator=(const ScratchFile&) = delete;

  // Appends bytes; returns the offset they start at.
  std::uint64_t Append(std::span<const std::byte> bytes);
  void Read(std::uint64_t offset, std::span<std::byte> into);

 private:
  FileSystem& fileSystem_;
  std::filesystem::path path_;
  std::unique_ptr<File> file_;
  std::uint64_t size_ = 0;
};

// Sorts the (key, record number) entries of one tag into index order: by key as the index orders
// them, equal keys by record number. Entries are held as sort keys (MdxSortKey.h) followed by the
// record number in big-endian order, so that plain byte order is index order: they are radix
// sorted in place and merged by comparing their bytes, a word at a time. Entries are kept in memory
// up to a fixed budget; beyond it they go to the scratch file in sorted runs that are merged as
// they are read back, so memory does not grow with the number of entries. Entries that arrive in
// order are not sorted again.
class EntrySorter {
 public:
  EntrySorter(IndexKeyType type, std::size_t keyLength, std::size_t memoryBudget,
              std::uint64_t expectedEntries, ScratchFile& scratch);
  ~EntrySorter();

  // Adds an entry whose key is as the index stores it.
  void Add(std::span<const std::byte> key, std::uint32_t record);

  // Adds an entry in two steps, for a caller that encodes the key straight into its sort form
  // where it is sorted: the room for the sort key (MdxSortKey.h), then Commit with the record
  // number. An entry whose key was not committed is not added.
  std::span<std::byte> NextSortKey() {
    if (held_ == allocated_)
      MakeRoom();
    return {EntryAt(held_), keyLength_};
  }
  void Commit(std::uint32_t record);

  std::uint64_t Count() const { return count_; }

  // An entry as Next hands it out: its key in sort form, valid until the next call.
  struct SortedEntry {
    std::span<const std::byte> sortKey;
    std::uint32_t record = 0;
    bool sameKey = false;  // the key equals the one of the entry before
  };

  // Ends adding. Next then hands out every entry in index order.
  void Finish();
  bool Next(SortedEntry& entry);

 private:
  struct Run {
    std::uint64_t offset = 0;
    std::uint64_t entries = 0;
  };
  class Merger;

  std::byte* EntryAt(std::size_t i) const { return memory_.get() + i * stride_; }
  void MakeRoom();
  void Grow();
  void SortMemory();
  void SpillMemory();
  std::unique_ptr<Merger> MergeOf(std::span<const Run> runs);

  IndexKeyType type_;
  std::size_t keyLength_;
  std::size_t stride_;  // sort key, then the record number as 4 big-endian bytes
  std::size_t memoryBudget_;
  std::size_t capacity_;  // entries held in memory at most
  ScratchFile& scratch_;

  struct FreeBlock {
    void operator()(std::byte* block) const;
  };
  using Block = std::unique_ptr<std::byte[], FreeBlock>;
  // bytes of memory, not zeroed; on Linux, a block of megabytes is backed by huge pages where the
  // system allows it.
  static Block AllocateBlock(std::size_t bytes);

  Block memory_;               // not zeroed: every byte used is written first
  std::size_t allocated_ = 0;  // entries memory_ has room for
  std::size_t held_ = 0;       // entries in memory_
  std::uint64_t count_ = 0;
  std::vector<Run> runs_;

  std::size_t nextInMemory_ = 0;
  std::unique_ptr<Merger> merger_;
  const std::byte* previous_ = nullptr;  // the sort key Next handed out last
  std::vector<std::byte> previousCopy_;  // a copy of it, while merging refills the buffers
};

}  // namespace engine::mdx
