#include "mdx/MdxEntrySorter.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#ifdef __linux__
#include <sys/mman.h>
#endif

#include "mdx/MdxLayout.h"
#include "mdx/MdxSortKey.h"
#include "util/StoredNumbers.h"

namespace engine::mdx {

namespace {

constexpr std::size_t kMinReadBuffer = 64 * 1024;  // per run while merging
constexpr std::size_t kInsertionSortBelow = 24;

std::uint8_t ByteAt(const std::byte* entry, std::size_t depth) {
  return static_cast<std::uint8_t>(entry[depth]);
}

void SwapEntries(std::byte* a, std::byte* b, std::size_t stride, std::byte* held) {
  std::memcpy(held, a, stride);
  std::memcpy(a, b, stride);
  std::memcpy(b, held, stride);
}

// Sorts count entries of stride bytes by their bytes from depth on (those before depth are the
// same in all of them): an in-place most-significant-byte radix sort, one byte per level.
void RadixSort(std::byte* data, std::size_t count, std::size_t stride, std::size_t depth,
               std::byte* held) {
  while (count > 1 && depth < stride) {
    if (count < kInsertionSortBelow) {
      for (std::size_t i = 1; i < count; ++i) {
        for (std::size_t j = i; j > 0; --j) {
          std::byte* a = data + (j - 1) * stride;
          std::byte* b = data + j * stride;
          if (CompareBytes(a + depth, b + depth, stride - depth) <= 0)
            break;
          SwapEntries(a, b, stride, held);
        }
      }
      return;
    }
    std::size_t counts[256] = {};
    for (std::size_t i = 0; i < count; ++i)
      ++counts[ByteAt(data + i * stride, depth)];
    if (counts[ByteAt(data, depth)] == count) {
      ++depth;  // every entry has this byte: sort on the next
      continue;
    }
    std::size_t next[256];
    std::size_t end[256];
    std::size_t start = 0;
    for (std::size_t b = 0; b < 256; ++b) {
      next[b] = start;
      start += counts[b];
      end[b] = start;
    }
    // Moves each entry into its byte's bucket, swapping out whatever sits there.
    for (std::size_t b = 0; b < 256; ++b) {
      while (next[b] < end[b]) {
        std::byte* entry = data + next[b] * stride;
        const std::uint8_t value = ByteAt(entry, depth);
        if (value == b)
          ++next[b];
        else
          SwapEntries(entry, data + next[value]++ * stride, stride, held);
      }
    }
    start = 0;
    for (std::size_t b = 0; b < 256; ++b) {
      if (counts[b] > 1)
        RadixSort(data + start * stride, counts[b], stride, depth + 1, held);
      start += counts[b];
    }
    return;
  }
}

}  // namespace

ScratchFile::ScratchFile(FileSystem& fileSystem, std::filesystem::path path)
    : fileSystem_(fileSystem), path_(std::move(path)) {}

ScratchFile::ScratchFile(FileSystem& fileSystem) : fileSystem_(fileSystem) {}

ScratchFile::~ScratchFile() {
  if (!file_ || path_.empty())
    return;
  file_.reset();
  try {
    fileSystem_.Remove(path_);
  } catch (const FileError&) {
    // A scratch file left behind holds nothing of value; the index itself is complete or not.
  }
}

std::uint64_t ScratchFile::Append(std::span<const std::byte> bytes) {
  if (!file_)
    file_ =
        path_.empty() ? fileSystem_.OpenTemporary() : fileSystem_.Open(path_, OpenMode::kCreateNew);
  const std::uint64_t offset = size_;
  file_->WriteAt(offset, bytes);
  size_ += bytes.size();
  return offset;
}

void ScratchFile::Read(std::uint64_t offset, std::span<std::byte> into) {
  file_->ReadAt(offset, into);
}

// Merges sorted runs of the scratch file, each read through its own part of one buffer. A heap of
// the runs keeps the one with the earliest entry at its top; the run that handed out the last
// entry moves on and sinks to its place.
class EntrySorter::Merger {
 public:
  Merger(const EntrySorter& sorter, std::span<const Run> runs, std::size_t bufferBytes)
      : sorter_(sorter), readers_(runs.size()) {
    const std::size_t perRun =
        std::max<std::size_t>(1, bufferBytes / runs.size() / sorter.stride_) * sorter.stride_;
    buffer_.resize(perRun * runs.size());
    for (std::size_t i = 0; i < runs.size(); ++i) {
      readers_[i].run = runs[i];
      readers_[i].buffer = std::span<std::byte>(buffer_).subspan(i * perRun, perRun);
      if (Fill(readers_[i]))
        heap_.push_back(i);
    }
    for (std::size_t i = heap_.size() / 2; i-- > 0;)
      SiftDown(i);
  }

  // The next entry; valid until the following call.
  bool Next(const std::byte*& entry) {
    if (started_ && !heap_.empty()) {
      if (!Advance(readers_[heap_.front()])) {
        heap_.front() = heap_.back();
        heap_.pop_back();
      }
      if (!heap_.empty())
        SiftDown(0);
    }
    started_ = true;
    if (heap_.empty())
      return false;
    entry = Current(readers_[heap_.front()]);
    return true;
  }

 private:
  struct Reader {
    Run run;
    std::uint64_t consumed = 0;  // entries read from the run so far
    std::span<std::byte> buffer;
    std::size_t filled = 0;
    std::size_t position = 0;
  };

  const std::byte* Current(const Reader& reader) const {
    return reader.buffer.data() + reader.position * sorter_.stride_;
  }
  const std::byte* CurrentAt(std::size_t slot) const { return Current(readers_[heap_[slot]]); }

  void SiftDown(std::size_t slot) {
    const std::size_t count = heap_.size();
    const std::size_t moving = heap_[slot];
    const std::byte* entry = Current(readers_[moving]);
    while (true) {
      std::size_t child = 2 * slot + 1;
      if (child >= count)
        break;
      if (child + 1 < count &&
          CompareBytes(CurrentAt(child + 1), CurrentAt(child), sorter_.stride_) < 0)
        ++child;
      if (CompareBytes(CurrentAt(child), entry, sorter_.stride_) >= 0)
        break;
      heap_[slot] = heap_[child];
      slot = child;
    }
    heap_[slot] = moving;
  }

  bool Fill(Reader& reader) {
    const std::uint64_t remaining = reader.run.entries - reader.consumed;
    if (remaining == 0)
      return false;
    const auto count = static_cast<std::size_t>(
        std::min<std::uint64_t>(remaining, reader.buffer.size() / sorter_.stride_));
    sorter_.scratch_.Read(reader.run.offset + reader.consumed * sorter_.stride_,
                          reader.buffer.first(count * sorter_.stride_));
    reader.consumed += count;
    reader.filled = count;
    reader.position = 0;
    return true;
  }

  bool Advance(Reader& reader) {
    if (++reader.position < reader.filled)
      return true;
    return Fill(reader);
  }

  const EntrySorter& sorter_;
  std::vector<std::byte> buffer_;
  std::vector<Reader> readers_;
  std::vector<std::size_t> heap_;  // readers with entries left, as a heap by their current entry
  bool started_ = false;
};

EntrySorter::EntrySorter(IndexKeyType type, std::size_t keyLength, std::size_t memoryBudget,
                         std::uint64_t expectedEntries, ScratchFile& scratch)
    : type_(type),
      keyLength_(keyLength),
      stride_(keyLength + 4),
      memoryBudget_(std::max<std::size_t>(memoryBudget, 4 * kMinReadBuffer)),
      capacity_(memoryBudget_ / stride_),
      scratch_(scratch),
      previousCopy_(keyLength) {
  const auto expected =
      static_cast<std::size_t>(std::min<std::uint64_t>(expectedEntries, capacity_));
  if (expected > 0) {
    memory_ = AllocateBlock(expected * stride_);
    allocated_ = expected;
  }
}

EntrySorter::~EntrySorter() = default;

void EntrySorter::FreeBlock::operator()(std::byte* block) const {
  std::free(block);
}

EntrySorter::Block EntrySorter::AllocateBlock(std::size_t bytes) {
  void* block = nullptr;
#ifdef __linux__
  // The first touch of each 4 KB page of a block of megabytes is a page fault, which on a virtual
  // machine costs more than sorting the entries written there; a block aligned to huge pages and
  // advised for them takes one fault per 2 MB where the system has them.
  constexpr std::size_t kHugePage = std::size_t{2} << 20;
  if (bytes >= kHugePage) {
    const std::size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
    block = std::aligned_alloc(kHugePage, rounded);
    if (block != nullptr)
      madvise(block, rounded, MADV_HUGEPAGE);  // only advice: without huge pages, small ones do
  }
#endif
  if (block == nullptr)
    block = std::malloc(std::max<std::size_t>(bytes, 1));
  if (block == nullptr)
    throw std::bad_alloc();
  return Block(static_cast<std::byte*>(block));
}

void EntrySorter::Grow() {
  const std::size_t grown = std::min(std::max<std::size_t>(2 * allocated_, 1024), capacity_);
  Block memory = AllocateBlock(grown * stride_);
  if (held_ > 0)
    std::memcpy(memory.get(), memory_.get(), held_ * stride_);
  memory_ = std::move(memory);
  allocated_ = grown;
}

void EntrySorter::MakeRoom() {
  if (held_ == capacity_)
    SpillMemory();
  if (held_ == allocated_)
    Grow();
}

void EntrySorter::Add(std::span<const std::byte> key, std::uint32_t record) {
  ToSortKey(type_, key, NextSortKey());
  Commit(record);
}

void EntrySorter::Commit(std::uint32_t record) {
  std::byte* entry = EntryAt(held_);
  PutBigEndian32(std::span<std::byte>(entry, stride_), keyLength_, record);
  ++held_;
  ++count_;
}

void EntrySorter::SortMemory() {
  // Entries that came in order, as the records of a table numbered by its key do, are not sorted
  // again. That is checked here in one pass rather than as each entry comes, which would read
  // back the bytes just written.
  for (std::size_t i = 1; i < held_; ++i) {
    if (CompareBytes(EntryAt(i - 1), EntryAt(i), stride_) > 0) {
      std::vector<std::byte> held(stride_);
      RadixSort(memory_.get(), held_, stride_, 0, held.data());
      return;
    }
  }
}

void EntrySorter::SpillMemory() {
  SortMemory();
  const std::uint64_t offset =
      scratch_.Append(std::span<const std::byte>(memory_.get(), held_ * stride_));
  runs_.push_back(Run{offset, held_});
  held_ = 0;
}

std::unique_ptr<EntrySorter::Merger> EntrySorter::MergeOf(std::span<const Run> runs) {
  return std::make_unique<Merger>(*this, runs, memoryBudget_ - memoryBudget_ / 8);
}

void EntrySorter::Finish() {
  if (runs_.empty()) {
    SortMemory();
    return;
  }
  if (held_ > 0)
    SpillMemory();
  memory_.reset();
  allocated_ = 0;

  // Merge groups of runs into longer ones until one merge can read them all with buffers of a
  // useful size.
  const std::size_t fanIn = std::max<std::size_t>(2, memoryBudget_ / 2 / kMinReadBuffer);
  const std::size_t chunkBytes = std::max<std::size_t>(1, memoryBudget_ / 8 / stride_) * stride_;
  while (runs_.size() > fanIn) {
    std::vector<Run> merged;
    std::vector<std::byte> chunk;
    chunk.reserve(chunkBytes);
    for (std::size_t first = 0; first < runs_.size(); first += fanIn) {
      const std::size_t count = std::min(fanIn, runs_.size() - first);
      auto merger = MergeOf(std::span<const Run>(runs_).subspan(first, count));
      Run run;
      bool started = false;
      const auto flush = [&] {
        const std::uint64_t offset = scratch_.Append(chunk);
        if (!started)
          run.offset = offset;
        started = true;
        run.entries += chunk.size() / stride_;
        chunk.clear();
      };
      const std::byte* entry = nullptr;
      while (merger->Next(entry)) {
        chunk.insert(chunk.end(), entry, entry + stride_);
        if (chunk.size() == chunkBytes)
          flush();
      }
      if (!chunk.empty())
        flush();
      merged.push_back(run);
    }
    runs_ = std::move(merged);
  }
  merger_ = MergeOf(runs_);
}

bool EntrySorter::Next(SortedEntry& sorted) {
  const std::byte* entry = nullptr;
  if (merger_) {
    if (!merger_->Next(entry))
      return false;
  } else {
    if (nextInMemory_ == held_)
      return false;
    entry = EntryAt(nextInMemory_++);
  }
  sorted.sameKey = previous_ != nullptr && CompareBytes(previous_, entry, keyLength_) == 0;
  if (merger_) {
    // The merge refills a run's buffer over the entry it handed out before.
    std::memcpy(previousCopy_.data(), entry, keyLength_);
    previous_ = previousCopy_.data();
  } else {
    previous_ = entry;
  }
  sorted.sortKey = std::span<const std::byte>(entry, keyLength_);
  sorted.record = Load32BigEndian(entry + keyLength_);
  return true;
}

}  // namespace engine::mdx
