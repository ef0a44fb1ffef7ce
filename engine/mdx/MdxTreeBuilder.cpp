#include "mdx/MdxTreeBuilder.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <stdexcept>

#include "mdx/MdxSortKey.h"

namespace engine::mdx {

TreeBuilder::TreeBuilder(IndexKeyType type, const NodeGeometry& geometry, std::uint64_t entryCount,
                         BlockSink& sink)
    : type_(type),
      geometry_(geometry),
      sink_(sink),
      entryCount_(entryCount),
      lastKey_(geometry.keyLength) {
  const std::uint64_t perLeaf = geometry.maxKeys;
  const std::uint64_t perInterior = std::uint64_t{geometry.maxKeys} + 1;
  Level leaves;
  leaves.items = entryCount;
  leaves.nodes = std::max<std::uint64_t>(1, (entryCount + perLeaf - 1) / perLeaf);
  levels_.push_back(std::move(leaves));
  while (levels_.back().nodes > 1) {
    Level level;
    level.items = levels_.back().nodes;
    level.nodes = (level.items + perInterior - 1) / perInterior;
    levels_.push_back(std::move(level));
  }
  for (std::size_t i = 0; i < levels_.size(); ++i) {
    levels_[i].block.assign(geometry.blockBytes, std::byte{0});
    levels_[i].planned = PlannedItems(levels_[i], i == 0);
  }
}

std::uint64_t TreeBuilder::PlannedItems(const Level& level, bool leaf) const {
  const std::uint64_t full = leaf ? geometry_.maxKeys : std::uint64_t{geometry_.maxKeys} + 1;
  const std::uint64_t lastCount = level.items - (level.nodes - 1) * full;
  const bool isLast = level.nodeIndex == level.nodes - 1;
  // An interior level whose last node would get one child gives it one more from the node before.
  if (!leaf && level.nodes > 1 && lastCount == 1) {
    if (isLast)
      return 2;
    if (level.nodeIndex == level.nodes - 2)
      return full - 1;
    return full;
  }
  return isLast ? lastCount : full;
}

std::uint32_t TreeBuilder::EmitNode(Level& level, bool leaf) {
  const std::uint32_t page = sink_.Emit(level.block);
  // Only the entries and the trailer after them were written: the rest of the block is still 0.
  const std::size_t used = std::min(
      level.block.size(), node::kEntries + level.filled * geometry_.itemLength + node::kTrailer);
  std::fill_n(level.block.begin(), used, std::byte{0});
  level.filled = 0;
  ++level.nodeIndex;
  ++nodeCount_;
  if (level.nodeIndex < level.nodes)
    level.planned = PlannedItems(level, leaf);
  return page;
}

void TreeBuilder::Add(std::span<const std::byte> sortKey, std::uint32_t record) {
  const std::span<std::byte> key = StartEntry(record);
  FromSortKey(type_, sortKey, key);
  EndEntry(key);
}

void TreeBuilder::AddKey(std::span<const std::byte> key, std::uint32_t record) {
  const std::span<std::byte> slot = StartEntry(record);
  std::memcpy(slot.data(), key.data(), slot.size());
  EndEntry(slot);
}

// Appended in place: the block is zero after the entries, so the leaf's trailer stays 0.
std::span<std::byte> TreeBuilder::StartEntry(std::uint32_t record) {
  if (added_ == entryCount_)
    throw std::logic_error("More index entries than the tree was planned for");
  ++added_;
  Level& leaves = levels_.front();
  std::byte* const item =
      leaves.block.data() + node::kEntries + leaves.filled * geometry_.itemLength;
  // The record number, little-endian, stored as one word: this runs once per entry.
  std::uint32_t stored = record;
  if constexpr (std::endian::native != std::endian::little)
    stored = __builtin_bswap32(stored);
  std::memcpy(item, &stored, sizeof stored);
  return {item + 4, geometry_.keyLength};
}

void TreeBuilder::EndEntry(std::span<const std::byte> key) {
  Level& leaves = levels_.front();
  if (++leaves.filled < leaves.planned)
    return;
  PutLittleEndian32(leaves.block, node::kCount, leaves.filled);
  std::copy(key.begin(), key.end(), lastKey_.begin());
  const std::uint32_t page = EmitNode(leaves, true);
  if (firstLeafPage_ == 0)
    firstLeafPage_ = page;
  lastLeafPage_ = page;
  PushChild(1, page, lastKey_);
}

void TreeBuilder::PushChild(std::size_t level, std::uint32_t page,
                            std::span<const std::byte> greatestKey) {
  if (level == levels_.size()) {
    rootPage_ = page;
    return;
  }
  Level& node = levels_[level];
  NodeView view(node.block, geometry_);
  if (node.filled + 1 < node.planned) {
    view.Insert(node.filled++, page, greatestKey);
    return;
  }
  // The last child of the node goes in the trailer, without a key; the node's own greatest key
  // is that child's.
  PutLittleEndian32(node.block, view.TrailerAt(node.filled), page);
  const std::uint32_t nodePage = EmitNode(node, false);
  PushChild(level + 1, nodePage, greatestKey);
}

void TreeBuilder::Finish() {
  if (added_ != entryCount_)
    throw std::logic_error("Fewer index entries than the tree was planned for");
  if (entryCount_ == 0) {
    const std::uint32_t page = EmitNode(levels_.front(), true);
    firstLeafPage_ = lastLeafPage_ = rootPage_ = page;
  }
}

}  // namespace engine::mdx
