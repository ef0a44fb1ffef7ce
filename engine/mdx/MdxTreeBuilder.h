#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "mdx/IndexKey.h"
#include "mdx/MdxNode.h"

namespace engine::mdx {

// Takes finished blocks in file order and says at which page each one starts.
class BlockSink {
 public:
  virtual ~BlockSink() = default;
  virtual std::uint32_t Emit(std::span<const std::byte> block) = 0;
};

// Builds one tag's B-tree bottom-up from its entries in index order, handing each node to the
// sink as soon as it is complete, so memory holds one node per level. The shape is planned from
// the entry count: every leaf full but the last, every interior node full but the last one or
// two of its level (no interior node is left with a single child), each interior key the
// greatest key of its child's subtree. No entries give one empty leaf as the root. Keys come in
// their sort form (MdxSortKey.h), as the sorter hands them out, and are written into the leaves
// as the index stores them.
class TreeBuilder {
 public:
  TreeBuilder(IndexKeyType type, const NodeGeometry& geometry, std::uint64_t entryCount,
              BlockSink& sink);

  void Add(std::span<const std::byte> sortKey, std::uint32_t record);
  // Adds an entry whose key is already as the index stores it, for a caller that made it so.
  void AddKey(std::span<const std::byte> key, std::uint32_t record);
  // Emits what is left; every planned entry must have been added.
  void Finish();

  // The leaf being filled, not yet handed to the sink, and how many entries it holds so far.
  std::span<const std::byte> OpenLeaf() const { return levels_.front().block; }
  std::uint32_t OpenLeafCount() const { return levels_.front().filled; }
  std::uint64_t Added() const { return added_; }
  std::uint64_t Planned() const { return entryCount_; }

  std::uint32_t RootPage() const { return rootPage_; }
  std::uint32_t FirstLeafPage() const { return firstLeafPage_; }
  std::uint32_t LastLeafPage() const { return lastLeafPage_; }
  std::uint64_t NodeCount() const { return nodeCount_; }

 private:
  struct Level {
    std::uint64_t items = 0;  // entries (leaves) or children (interior) of the whole level
    std::uint64_t nodes = 0;
    std::uint64_t nodeIndex = 0;  // the node being filled
    std::uint32_t filled = 0;
    std::uint64_t planned = 0;  // entries or children the node being filled gets
    std::vector<std::byte> block;
  };

  // The room for the key of a new entry in the open leaf, and its end once the key is in it.
  std::span<std::byte> StartEntry(std::uint32_t record);
  void EndEntry(std::span<const std::byte> key);
  std::uint64_t PlannedItems(const Level& level, bool leaf) const;
  std::uint32_t EmitNode(Level& level, bool leaf);
  void PushChild(std::size_t level, std::uint32_t page, std::span<const std::byte> greatestKey);

  IndexKeyType type_;
  const NodeGeometry& geometry_;
  BlockSink& sink_;
  std::uint64_t entryCount_;
  std::uint64_t added_ = 0;
  std::vector<Level> levels_;
  std::vector<std::byte> lastKey_;
  std::uint32_t rootPage_ = 0;
  std::uint32_t firstLeafPage_ = 0;
  std::uint32_t lastLeafPage_ = 0;
  std::uint64_t nodeCount_ = 0;
};

}  // namespace engine::mdx
