#pragma once

// A view of one B-tree node of a tag, in a block buffer: the entry count, the entries (a record
// number in a leaf, a child page in an interior node, then the key), and the 4 bytes after the
// last entry, 0 in a leaf and the last child's page in an interior node. Mutators keep every
// byte after the entries zero, since readers tell a leaf by those 4 bytes alone.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "mdx/MdxLayout.h"

namespace engine::mdx {

// The shape of a tag's nodes.
struct NodeGeometry {
  std::size_t blockBytes = 0;
  std::size_t keyLength = 0;
  std::size_t itemLength = 0;
  std::uint32_t maxKeys = 0;
};

class NodeView {
 public:
  NodeView(std::span<std::byte> block, const NodeGeometry& geometry)
      : block_(block), geometry_(geometry) {}

  std::uint32_t Count() const { return LittleEndian32(block_, node::kCount); }
  bool IsLeaf() const { return LittleEndian32(block_, TrailerAt(Count())) == 0; }
  // The record number (leaf) or child page (interior) of entry i.
  std::uint32_t Pointer(std::size_t i) const { return LittleEndian32(block_, ItemAt(i)); }
  std::span<const std::byte> Key(std::size_t i) const {
    return block_.subspan(ItemAt(i) + 4, geometry_.keyLength);
  }
  // Child i of an interior node, 0 <= i <= Count(): the last one is the trailer.
  std::uint32_t Child(std::size_t i) const {
    return i < Count() ? Pointer(i) : LittleEndian32(block_, TrailerAt(Count()));
  }

  // An empty leaf, or an empty interior node whose only child is lastChild.
  void Reset(std::uint32_t lastChild) {
    std::fill(block_.begin(), block_.end(), std::byte{0});
    PutLittleEndian32(block_, TrailerAt(0), lastChild);
  }

  void SetPointer(std::size_t i, std::uint32_t pointer) {
    PutLittleEndian32(block_, ItemAt(i), pointer);
  }
  void SetKey(std::size_t i, std::span<const std::byte> key) {
    std::byte* at = block_.data() + ItemAt(i) + 4;
    std::memcpy(at, key.data(), key.size());
    std::fill(at + key.size(), at + geometry_.itemLength - 4, std::byte{0});
  }

  // Inserts an entry before entry i, moving the later entries and the trailer along.
  void Insert(std::size_t i, std::uint32_t pointer, std::span<const std::byte> key) {
    const std::uint32_t count = Count();
    const std::size_t from = ItemAt(i);
    const std::size_t end = TrailerAt(count) + node::kTrailer;
    std::memmove(block_.data() + from + geometry_.itemLength, block_.data() + from, end - from);
    PutLittleEndian32(block_, node::kCount, count + 1);
    SetPointer(i, pointer);
    SetKey(i, key);
  }

  // Removes entry i, moving the later entries and the trailer back.
  void Remove(std::size_t i) {
    const std::uint32_t count = Count();
    const std::size_t to = ItemAt(i);
    const std::size_t end = TrailerAt(count) + node::kTrailer;
    std::memmove(block_.data() + to, block_.data() + to + geometry_.itemLength,
                 end - to - geometry_.itemLength);
    std::fill(block_.begin() + static_cast<std::ptrdiff_t>(end - geometry_.itemLength),
              block_.begin() + static_cast<std::ptrdiff_t>(end), std::byte{0});
    PutLittleEndian32(block_, node::kCount, count - 1);
  }

  // Removes the last child of an interior node: entry Count() - 1 loses its key and its child
  // becomes the last one.
  void RemoveLastChild() {
    const std::uint32_t count = Count();
    const std::uint32_t child = Pointer(count - 1);
    const std::size_t from = ItemAt(count - 1);
    std::fill(block_.begin() + static_cast<std::ptrdiff_t>(from),
              block_.begin() + static_cast<std::ptrdiff_t>(TrailerAt(count) + node::kTrailer),
              std::byte{0});
    PutLittleEndian32(block_, node::kCount, count - 1);
    PutLittleEndian32(block_, TrailerAt(count - 1), child);
  }

  std::size_t ItemAt(std::size_t i) const { return node::kEntries + i * geometry_.itemLength; }
  std::size_t TrailerAt(std::size_t count) const { return ItemAt(count); }

 private:
  std::span<std::byte> block_;
  const NodeGeometry& geometry_;
};

}  // namespace engine::mdx

namespace engine::mdx {

// Checks a node just read from page against the file before anything uses it: its entry count
// fits the block, an interior node's children are block pages of the file, a leaf's record
// numbers are not 0. where names the file and tag for the message.
void ValidateNode(std::span<std::byte> block, const NodeGeometry& geometry, std::uint32_t page,
                  std::uint16_t blockPages, std::uint32_t pageCount,
                  const std::filesystem::path& file, const std::string& tag);

}  // namespace engine::mdx
