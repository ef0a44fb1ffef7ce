#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "mdx/MdxFile.h"
#include "mdx/MdxLayout.h"
#include "mdx/MdxNode.h"
#include "mdx/MdxTag.h"
#include "storage/FileSystem.h"

namespace engine::mdx {

// The blocks of an index that MdxUpdater changes in place, and the counts that record them: the
// file header's page count, free list and update date, and each tag header's pages used, root and
// leaves. Nodes are read through a cache that holds only nodes checked against the file or
// written here. Every write goes to the file at once, in the order that keeps the file readable
// if a change stops at any write: a new block is written, and counted in the file header, before
// anything points to it; a block goes onto the free list only once nothing points to it, not
// even the tag header, which Finish writes first.
class BlockStore {
 public:
  // Reads the file header's counts and the start of every tag header, and checks the free list.
  // reader has read the file as it was opened.
  BlockStore(File& file, const MdxFile& reader, MdxDate today);

  std::size_t BlockBytes() const { return blockBytes_; }

  // The tag that the following calls read nodes of and count blocks for: tagIndex is its
  // position in the reader's Tags(), and tag must outlive its selection.
  void Select(const MdxTag& tag, std::size_t tagIndex, const NodeGeometry& geometry);

  // A node is checked against the file when it comes from the file rather than from the cache.
  void ReadNode(std::uint32_t page, std::span<std::byte> into);
  void WriteNode(std::uint32_t page, std::span<const std::byte> block);
  // Writes a node into a block taken from the free list, or else added at the end of the file,
  // counts it in the headers and says at which page it starts. Nothing points to it yet.
  std::uint32_t WriteNewBlock(std::span<const std::byte> block);
  // A block the tag has stopped pointing to, which Finish puts on the free list.
  void FreeLater(std::uint32_t page);

  // The file header records the date of the first change of each session.
  void StampChange();
  void MarkHasKeys();
  // The tag's root and leaves, for the tag header Finish writes.
  void RecordTree(std::uint32_t rootPage, std::uint32_t firstLeafPage, std::uint32_t lastLeafPage);
  // Writes what a change did to the tag header and the file header, and frees its blocks.
  void Finish();

 private:
  struct CacheSlot {
    std::uint32_t page = 0;  // 0: empty, since no node lies in the header pages
    std::vector<std::byte> block;
  };
  static constexpr std::size_t kCacheSlots = 256;

  void CheckFreeList();
  std::uint32_t TakeFreeBlock(std::span<const std::byte> block);
  std::uint32_t AppendBlock(std::span<const std::byte> block);
  void FreeBlock(std::uint32_t page);
  void AdjustPagesUsed(int blocks);
  void WriteTagHeader();
  void WriteHeaderCounts();
  CacheSlot& SlotOf(std::uint32_t page);

  File& file_;
  MdxDate today_;
  std::uint16_t blockPages_ = 0;
  std::size_t blockBytes_ = 0;
  std::uint32_t pageCount_ = 0;
  std::uint32_t freeListHead_ = 0;
  std::uint32_t freeBlocks_ = 0;
  std::vector<std::byte> headerCounts_;  // the file header from its page count to its date
  bool headerDirty_ = false;
  bool stamped_ = false;
  std::vector<std::vector<std::byte>> tagHeads_;  // the first bytes of each tag header
  bool tagDirty_ = false;

  // The selected tag.
  const MdxTag* tag_ = nullptr;
  std::size_t tagIndex_ = 0;
  const NodeGeometry* geometry_ = nullptr;

  std::array<std::uint32_t, 2 * kMaxDepth> pendingFree_{};  // blocks Finish puts on the free list
  std::size_t toFree_ = 0;
  std::vector<std::byte> freeBlock_;  // working block, allocated once
  std::array<CacheSlot, kCacheSlots> cache_;
};

}  // namespace engine::mdx
