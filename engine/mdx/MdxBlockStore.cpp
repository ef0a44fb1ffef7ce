/*
 * Reads, writes, takes and frees the node blocks of an index in place, working on in-memory images
 * of the headers. The constructor loads those images, and Select must name a tag before nodes are
 * read or blocks taken. During a change, nodes are written at once, while blocks to free are
 * queued and tag header edits stay in the image. Finish then writes the tag header, chains the
 * queued blocks onto the free list and writes the file header, using the dirty flags to skip
 * headers that did not change.
 */
#include "mdx/MdxBlockStore.h"

#include <algorithm>
#include <limits>
#include <string>

#include "mdx/MdxErrors.h"

namespace engine::mdx {

namespace {

constexpr std::size_t kTagHeaderBytes = 256;  // the part of a tag header an update changes
constexpr std::size_t kHeaderCountsAt = header::kPageCount;
constexpr std::size_t kHeaderCountsBytes = 16;  // page count, free list, free blocks, date

// The page is widened before multiplying, so offsets beyond 4 GiB do not wrap.
std::uint64_t OffsetOf(std::uint32_t page) {
  return std::uint64_t{page} * kPageSize;
}

}  // namespace

BlockStore::BlockStore(File& file, const MdxFile& reader, MdxDate today)
    : file_(file),
      today_(today),
      blockPages_(reader.BlockPages()),
      blockBytes_(std::size_t{blockPages_} * kPageSize),
      pageCount_(reader.PageCount()),
      freeListHead_(reader.FreeListHead()),
      freeBlocks_(reader.FreeBlocks()),
      headerCounts_(kHeaderCountsBytes) {
  // These bytes, and the tag heads below, are kept as read, so that writing an image back
  // preserves whatever the setters do not touch.
  file_.ReadAt(kHeaderCountsAt, headerCounts_);
  for (const MdxTag& tag : reader.Tags()) {
    std::vector<std::byte> head(kTagHeaderBytes);
    file_.ReadAt(OffsetOf(tag.headerPage), head);
    tagHeads_.push_back(std::move(head));
  }
  CheckFreeList();
  freeBlock_.resize(blockBytes_);
  for (CacheSlot& slot : cache_)
    slot.block.resize(blockBytes_);
}

// Finish a change before selecting another tag: tagDirty_ and the queue of blocks to free belong
// to whichever tag is selected when Finish runs.
void BlockStore::Select(const MdxTag& tag, std::size_t tagIndex, const NodeGeometry& geometry) {
  tag_ = &tag;
  tagIndex_ = tagIndex;
  geometry_ = &geometry;
}

// --- Nodes ---------------------------------------------------------------------------------------

void BlockStore::ReadNode(std::uint32_t page, std::span<std::byte> into) {
  CacheSlot& slot = SlotOf(page);
  if (slot.page == page) {
    std::copy(slot.block.begin(), slot.block.end(), into.begin());
    return;
  }
  slot.page = 0;
  file_.ReadAt(OffsetOf(page), into);
  ValidateNode(into, *geometry_, page, blockPages_, pageCount_, file_.Path(), tag_->name);
  // The slot receives the node only after ValidateNode has accepted it, which is why a cache hit
  // can skip the check.
  std::copy(into.begin(), into.end(), slot.block.begin());
  slot.page = page;
}

void BlockStore::WriteNode(std::uint32_t page, std::span<const std::byte> block) {
  CacheSlot& slot = SlotOf(page);
  slot.page = 0;  // a failed write leaves nothing stale behind
  file_.WriteAt(OffsetOf(page), block);
  std::copy(block.begin(), block.end(), slot.block.begin());
  slot.page = page;
}

// Each block has exactly one possible slot. Dividing by blockPages_ spreads neighbouring blocks
// over neighbouring slots: with 2 pages to a block, pages 4 and 6 use slots 2 and 3, and page 516
// (258 % 256) displaces page 4.
BlockStore::CacheSlot& BlockStore::SlotOf(std::uint32_t page) {
  return cache_[(page / blockPages_) % kCacheSlots];
}

// --- Taking and freeing blocks -------------------------------------------------------------------

void BlockStore::CheckFreeList() {
  std::vector<bool> seen(pageCount_, false);
  std::array<std::byte, node::kEntries> head{};
  for (std::uint32_t page = freeListHead_; page != 0;) {
    // The seen flags also end a circular list: 4, 8, 4 raises at the second 4 instead of looping
    // forever.
    if (!IsBlockPage(page, blockPages_, pageCount_) || seen[page])
      throw Corrupt(file_.Path(), "its free list reaches page " + std::to_string(page) +
                                      ", which is outside the file or already in the list");
    seen[page] = true;
    file_.ReadAt(OffsetOf(page), head);
    page = Load32(head, node::kLink);
  }
}

std::uint32_t BlockStore::WriteNewBlock(std::span<const std::byte> block) {
  // The tag's count changes only in its image until Finish, whereas both branches below write the
  // file header themselves.
  AdjustPagesUsed(+1);
  headerDirty_ = true;
  return freeListHead_ != 0 ? TakeFreeBlock(block) : AppendBlock(block);
}

// The block leaves the free list in the file header before it is used.
std::uint32_t BlockStore::TakeFreeBlock(std::span<const std::byte> block) {
  const std::uint32_t page = freeListHead_;
  std::array<std::byte, node::kEntries> head{};
  file_.ReadAt(OffsetOf(page), head);
  // The link to the next free block lies in the block itself, so it must be read before WriteNode
  // overwrites it. A stop after the header write merely leaves the block out of the list, never
  // both listed and in use.
  freeListHead_ = Load32(head, node::kLink);
  // The count comes from the file and may be lower than the list is long; the test keeps 0 from
  // wrapping round.
  if (freeBlocks_ > 0)
    --freeBlocks_;
  WriteHeaderCounts();
  WriteNode(page, block);
  return page;
}

// The block is written before the file header counts it.
std::uint32_t BlockStore::AppendBlock(std::span<const std::byte> block) {
  // Written as a subtraction because the sum could wrap. With 2 pages to a block, a count of
  // 4294967293 can still grow and 4294967294 cannot.
  if (pageCount_ > std::numeric_limits<std::uint32_t>::max() - blockPages_)
    throw MdxRequestError("The index " + file_.Path().string() +
                          " cannot grow past the largest size an index can have");
  const std::uint32_t page = pageCount_;
  WriteNode(page, block);
  pageCount_ += blockPages_;
  WriteHeaderCounts();
  return page;
}

// The block keeps its contents until Finish. The queue has a fixed capacity, so a change that
// would overrun it raises instead.
void BlockStore::FreeLater(std::uint32_t page) {
  if (toFree_ == pendingFree_.size())
    throw Corrupt(file_.Path(), "tag " + tag_->name + ": one change would free more than " +
                                    std::to_string(pendingFree_.size()) + " blocks");
  pendingFree_[toFree_++] = page;
}

// Links the block in front of the current head, so the last one freed is the first reused: freeing
// 8 and then 12 with head 4 gives 12, 8, 4. Going through WriteNode also replaces the old node in
// the cache.
void BlockStore::FreeBlock(std::uint32_t page) {
  std::fill(freeBlock_.begin(), freeBlock_.end(), std::byte{0});
  Store32(freeBlock_, node::kLink, freeListHead_);
  WriteNode(page, freeBlock_);
  freeListHead_ = page;
  ++freeBlocks_;
  headerDirty_ = true;
}

// --- The headers ---------------------------------------------------------------------------------

void BlockStore::StampChange() {
  // stamped_ is never cleared, so later changes that alter no counts do not rewrite the file
  // header for the date alone.
  if (!stamped_)
    headerDirty_ = stamped_ = true;
}

void BlockStore::MarkHasKeys() {
  std::vector<std::byte>& head = tagHeads_[tagIndex_];
  if (head[tag::kHasKeys] == std::byte{0}) {
    head[tag::kHasKeys] = std::byte{1};
    tagDirty_ = true;
  }
}

void BlockStore::RecordTree(std::uint32_t rootPage, std::uint32_t firstLeafPage,
                            std::uint32_t lastLeafPage) {
  std::vector<std::byte>& head = tagHeads_[tagIndex_];
  Store32(head, tag::kRootPage, rootPage);
  Store32(head, tag::kFirstLeaf, firstLeafPage);
  Store32(head, tag::kLastLeaf, lastLeafPage);
  tagDirty_ = true;
}

void BlockStore::AdjustPagesUsed(int blocks) {
  std::vector<std::byte>& head = tagHeads_[tagIndex_];
  const std::uint32_t used = Load32(head, tag::kPagesUsed);
  // Signed 64-bit arithmetic lets the result go below zero and be clamped: 2 pages used less 2
  // blocks of 2 pages gives -2, stored as 0.
  const std::int64_t changed = std::int64_t{used} + std::int64_t{blocks} * blockPages_;
  Store32(head, tag::kPagesUsed, static_cast<std::uint32_t>(std::max<std::int64_t>(changed, 0)));
  tagDirty_ = true;
}

void BlockStore::Finish() {
  // Comes before the tag header is written, so that the lowered count goes out with it.
  if (toFree_ > 0)
    AdjustPagesUsed(-static_cast<int>(toFree_));
  if (tagDirty_)
    WriteTagHeader();
  // Blocks go onto the free list only once nothing points to them any more.
  for (std::size_t i = 0; i < toFree_; ++i)
    FreeBlock(pendingFree_[i]);
  toFree_ = 0;
  // Comes last because FreeBlock changes the list head only in memory; one write then covers all
  // the freed blocks.
  if (headerDirty_)
    WriteHeaderCounts();
}

void BlockStore::WriteTagHeader() {
  file_.WriteAt(OffsetOf(tag_->headerPage), tagHeads_[tagIndex_]);
  tagDirty_ = false;
}

void BlockStore::WriteHeaderCounts() {
  // Subtracting kHeaderCountsAt turns an offset in the file into a position in the image, so the
  // page count lands at 0.
  Store32(headerCounts_, header::kPageCount - kHeaderCountsAt, pageCount_);
  Store32(headerCounts_, header::kFreeListHead - kHeaderCountsAt, freeListHead_);
  Store32(headerCounts_, header::kFreeBlocks - kHeaderCountsAt, freeBlocks_);
  StoreDate(headerCounts_, header::kUpdated - kHeaderCountsAt, today_);
  file_.WriteAt(kHeaderCountsAt, headerCounts_);
  headerDirty_ = false;
}

}  // namespace engine::mdx
