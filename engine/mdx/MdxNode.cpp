/*
 * Rejects a node block whose entry count or pointers would lead later reads astray, throwing at
 * the first fault and leaving the block unchanged.
 */
#include "mdx/MdxNode.h"

namespace engine::mdx {

void ValidateNode(std::span<std::byte> block, const NodeGeometry& geometry, std::uint32_t page,
                  std::uint16_t blockPages, std::uint32_t pageCount,
                  const std::filesystem::path& file, const std::string& tag) {
  const auto where = [&] { return "tag " + tag + ", page " + std::to_string(page) + ": "; };
  NodeView node(block, geometry);
  const std::uint32_t count = node.Count();
  // This check has to come first: IsLeaf and Child locate the trailer from the count, so an
  // oversized count would send them past the block.
  if (count > geometry.maxKeys)
    throw Corrupt(file, where() + "the node holds " + std::to_string(count) +
                            " entries, more than the " + std::to_string(geometry.maxKeys) +
                            " it has room for");
  if (node.IsLeaf()) {
    for (std::size_t i = 0; i < count; ++i) {
      if (node.Pointer(i) == 0)
        throw Corrupt(file, where() + "entry " + std::to_string(i + 1) + " names record 0");
    }
    return;
  }
  // An interior node of count entries has count + 1 children, the last in the trailer, so a node
  // of 0 entries still has one to check.
  for (std::size_t i = 0; i <= count; ++i) {
    const std::uint32_t child = node.Child(i);
    if (!IsBlockPage(child, blockPages, pageCount))
      throw Corrupt(file, where() + "the node points to page " + std::to_string(child) +
                              ", which is not a node page of the file");
  }
}

}  // namespace engine::mdx
