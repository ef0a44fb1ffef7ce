#include "mdx/MdxUpdater.h"

#include <algorithm>
#include <array>
#include <limits>

#include "mdx/MdxErrors.h"
#include "mdx/MdxFile.h"
#include "mdx/MdxLayout.h"
#include "mdx/MdxNode.h"

namespace engine {

using namespace mdx;

namespace {

constexpr std::size_t kCacheSlots = 256;
constexpr std::size_t kTagHeaderBytes = 256;  // the part of a tag header this class changes
constexpr std::size_t kHeaderCountsAt = header::kPageCount;
constexpr std::size_t kHeaderCountsBytes = 16;  // page count, free list, free blocks, date

}  // namespace

class MdxUpdater::Impl {
 public:
  Impl(File& file, MdxDate today) : file_(file), today_(today), reader_(file) {
    const MdxFile& reader = reader_;
    tags_ = reader.Tags();
    validated_.assign(tags_.size(), false);
    blockPages_ = reader.BlockPages();
    blockBytes_ = std::size_t{blockPages_} * kPageSize;
    pageCount_ = reader.PageCount();
    freeListHead_ = reader.FreeListHead();
    freeBlocks_ = reader.FreeBlocks();
    file.ReadAt(kHeaderCountsAt, headerCounts_);
    for (const MdxTag& tag : tags_) {
      geometries_.push_back(NodeGeometry{blockBytes_, tag.keyLength, tag.itemLength, tag.maxKeys});
      std::vector<std::byte> head(kTagHeaderBytes);
      file.ReadAt(std::uint64_t{tag.headerPage} * kPageSize, head);
      tagHeads_.push_back(std::move(head));
    }
    CheckFreeList();
    for (auto& level : nodes_)
      level.resize(blockBytes_);
    probe_.resize(blockBytes_);
    split_.resize(2 * blockBytes_);
    separator_.resize(blockBytes_);
    greatest_.resize(blockBytes_);
    for (auto& slot : cache_)
      slot.block.resize(blockBytes_);
  }

  const std::vector<MdxTag>& Tags() const { return tags_; }

  std::optional<std::uint32_t> FindKey(std::size_t t, std::span<const std::byte> key) {
    Begin(t, key);
    Descend(key, 0);
    if (!SettleOnEntry())
      return std::nullopt;
    const NodeView leaf = Leaf();
    const std::size_t at = path_[depth_ - 1].index;
    if (CompareIndexKeys(tag_->keyType, leaf.Key(at), key) != 0)
      return std::nullopt;
    return leaf.Pointer(at);
  }

  void Insert(std::size_t t, std::span<const std::byte> key, std::uint32_t record) {
    Begin(t, key);
    if (tag_->RefusesDuplicates()) {
      if (const auto held = FindKey(t, key)) {
        throw DuplicateKeyError(tag_->name, IndexKeyText(tag_->keyType, key),
                                std::min(*held, record), std::max(*held, record));
      }
    }
    Descend(key, record);
    const std::size_t leafLevel = depth_ - 1;
    NodeView leaf = Leaf();
    const std::size_t at = path_[leafLevel].index;
    const std::uint32_t count = leaf.Count();
    if (at < count && leaf.Pointer(at) == record &&
        CompareIndexKeys(tag_->keyType, leaf.Key(at), key) == 0)
      throw Corrupt(file_.Path(), "tag " + tag_->name + " already holds record " +
                                      std::to_string(record) + " with the key '" +
                                      IndexKeyText(tag_->keyType, key) + "'");
    // A new greatest key of the leaf goes up to the interior keys first.
    if (at == count &&
        (count == 0 || CompareIndexKeys(tag_->keyType, leaf.Key(count - 1), key) < 0) &&
        leafLevel > 0) {
      std::copy(key.begin(), key.end(), greatest_.begin());
      RaiseGreatest(leafLevel - 1);
    }
    StampChange();
    InsertEntry(leafLevel, at, record, key);
    if (tagHeads_[t][tag::kHasKeys] == std::byte{0}) {
      tagHeads_[t][tag::kHasKeys] = std::byte{1};
      tagDirty_ = true;
    }
    End();
  }

  void Delete(std::size_t t, std::span<const std::byte> key, std::uint32_t record) {
    Begin(t, key);
    Descend(key, record);
    bool found = SettleOnEntry();
    if (found) {
      const NodeView leaf = Leaf();
      const std::size_t at = path_[depth_ - 1].index;
      found = leaf.Pointer(at) == record && CompareIndexKeys(tag_->keyType, leaf.Key(at), key) == 0;
    }
    if (!found)
      throw Corrupt(file_.Path(), "tag " + tag_->name + " holds no entry for record " +
                                      std::to_string(record) + " with the key '" +
                                      IndexKeyText(tag_->keyType, key) + "'");
    StampChange();
    RemoveEntry();
    End();
  }

  void Replace(std::size_t t, std::span<const std::byte> oldKey, std::span<const std::byte> newKey,
               std::uint32_t record) {
    Begin(t, newKey);
    if (oldKey.size() != newKey.size())
      throw std::invalid_argument("An index key of the wrong length for tag " + tag_->name);
    if (CompareIndexKeys(tag_->keyType, oldKey, newKey) == 0)
      return;
    if (tag_->RefusesDuplicates()) {
      if (const auto held = FindKey(t, newKey); held && *held != record)
        throw DuplicateKeyError(tag_->name, IndexKeyText(tag_->keyType, newKey),
                                std::min(*held, record), std::max(*held, record));
    }
    Delete(t, oldKey, record);
    Insert(t, newKey, record);
  }

 private:
  struct PathLevel {
    std::uint32_t page = 0;
    std::size_t index = 0;
  };
  struct CacheSlot {
    std::uint32_t page = 0;  // 0: empty, since no node lies in the header pages
    std::vector<std::byte> block;
  };

  // --- Operations on one tag -------------------------------------------------------------------

  void Begin(std::size_t t, std::span<const std::byte> key) {
    if (t >= tags_.size())
      throw std::out_of_range("No index tag at position " + std::to_string(t));
    tag_ = &tags_[t];
    tagIndex_ = t;
    geometry_ = &geometries_[t];
    if (!tag_->unsupported.empty())
      throw MdxUnsupportedError("The index tag " + tag_->name +
                                " cannot be maintained: " + tag_->unsupported);
    if (key.size() != tag_->keyLength)
      throw std::invalid_argument("An index key of the wrong length for tag " + tag_->name);
    if (!validated_[t]) {
      ValidateTree();
      validated_[t] = true;
    }
  }

  // Before a tag is first searched or changed, walks its whole tree once: every node checked,
  // none reached twice, entries in order. Searches and changes then rely on a sound tree.
  void ValidateTree() {
    std::vector<std::byte> previous;
    std::uint32_t previousRecord = 0;
    reader_.Walk(*tag_, [&](std::span<const std::byte> key, std::uint32_t record) {
      if (!previous.empty() && CompareEntry(previous, previousRecord, key, record) >= 0)
        throw Corrupt(file_.Path(), "tag " + tag_->name + ": the entry for record " +
                                        std::to_string(record) + " is out of order");
      previous.assign(key.begin(), key.end());
      previousRecord = record;
    });
  }

  // Writes what the change did to the file header and the tag header.
  void End() {
    if (structureChanged_) {
      tag_->firstLeafPage = EdgeLeaf(tag_->rootPage, false);
      tag_->lastLeafPage = EdgeLeaf(tag_->rootPage, true);
      std::vector<std::byte>& head = tagHeads_[tagIndex_];
      PutLittleEndian32(head, tag::kRootPage, tag_->rootPage);
      PutLittleEndian32(head, tag::kFirstLeaf, tag_->firstLeafPage);
      PutLittleEndian32(head, tag::kLastLeaf, tag_->lastLeafPage);
      tagDirty_ = true;
      structureChanged_ = false;
    }
    for (std::size_t i = 0; i < toFree_; ++i)
      AdjustPagesUsed(-1);
    if (tagDirty_) {
      file_.WriteAt(std::uint64_t{tag_->headerPage} * kPageSize, tagHeads_[tagIndex_]);
      tagDirty_ = false;
    }
    // Blocks go onto the free list only once nothing points to them any more.
    for (std::size_t i = 0; i < toFree_; ++i)
      FreeBlock(pendingFree_[i]);
    toFree_ = 0;
    if (headerDirty_)
      WriteHeaderCounts();
  }

  void WriteHeaderCounts() {
    PutLittleEndian32(headerCounts_, header::kPageCount - kHeaderCountsAt, pageCount_);
    PutLittleEndian32(headerCounts_, header::kFreeListHead - kHeaderCountsAt, freeListHead_);
    PutLittleEndian32(headerCounts_, header::kFreeBlocks - kHeaderCountsAt, freeBlocks_);
    StoreDate(headerCounts_, header::kUpdated - kHeaderCountsAt, today_);
    file_.WriteAt(kHeaderCountsAt, headerCounts_);
    headerDirty_ = false;
  }

  // The file header records the date of the first change of each session.
  void StampChange() {
    if (!stamped_)
      headerDirty_ = stamped_ = true;
  }

  [[noreturn]] void TooDeep() const {
    throw Corrupt(file_.Path(), "tag " + tag_->name + ": the tree is more than " +
                                    std::to_string(kMaxDepth) + " levels deep");
  }

  NodeView NodeAt(std::size_t level) { return NodeView(nodes_[level], *geometry_); }
  NodeView Leaf() { return NodeAt(depth_ - 1); }

  int CompareEntry(std::span<const std::byte> keyA, std::uint32_t recordA,
                   std::span<const std::byte> keyB, std::uint32_t recordB) const {
    const int byKey = CompareIndexKeys(tag_->keyType, keyA, keyB);
    if (byKey != 0)
      return byKey;
    return recordA == recordB ? 0 : (recordA < recordB ? -1 : 1);
  }

  // Goes from the root to the leaf where (key, record) belongs, keeping the path. In an interior
  // node, the child is the first whose greatest key is not less than key; among children whose
  // greatest key equals it (a key held by many records), the first whose greatest entry is not
  // before (key, record). In the leaf, the position is the first entry not before it.
  void Descend(std::span<const std::byte> key, std::uint32_t record) {
    std::uint32_t page = tag_->rootPage;
    for (std::size_t level = 0;; ++level) {
      if (level == kMaxDepth)
        TooDeep();
      ReadNode(page, nodes_[level]);
      path_[level].page = page;
      const NodeView node = NodeAt(level);
      const std::size_t count = node.Count();
      if (node.IsLeaf()) {
        path_[level].index = FirstIndex(count, [&](std::size_t i) {
          return CompareEntry(node.Key(i), node.Pointer(i), key, record) >= 0;
        });
        depth_ = level + 1;
        return;
      }
      std::size_t first = FirstIndex(count, [&](std::size_t i) {
        return CompareIndexKeys(tag_->keyType, node.Key(i), key) >= 0;
      });
      std::size_t last = FirstIndex(count, [&](std::size_t i) {
        return CompareIndexKeys(tag_->keyType, node.Key(i), key) > 0;
      });
      // Children first..last-1 end with this key; their greatest entries rise with the index.
      while (first < last) {
        const std::size_t middle = first + (last - first) / 2;
        if (GreatestEntryBefore(node.Child(middle), key, record))
          first = middle + 1;
        else
          last = middle;
      }
      path_[level].index = first;
      page = node.Child(first);
    }
  }

  // The first index in [0, count) where holds is true, or count; holds is false, then true.
  template <typename Predicate>
  static std::size_t FirstIndex(std::size_t count, Predicate holds) {
    std::size_t first = 0;
    while (count > 0) {
      const std::size_t half = count / 2;
      if (holds(first + half)) {
        count = half;
      } else {
        first += half + 1;
        count -= half + 1;
      }
    }
    return first;
  }

  // Whether the greatest entry under page comes before (key, record).
  bool GreatestEntryBefore(std::uint32_t page, std::span<const std::byte> key,
                           std::uint32_t record) {
    for (std::size_t level = 0;; ++level) {
      if (level == kMaxDepth)
        TooDeep();
      ReadNode(page, probe_);
      const NodeView node(probe_, *geometry_);
      if (node.IsLeaf()) {
        const std::size_t count = node.Count();
        return count == 0 ||
               CompareEntry(node.Key(count - 1), node.Pointer(count - 1), key, record) < 0;
      }
      page = node.Child(node.Count());
    }
  }

  // The leftmost or rightmost leaf under page.
  std::uint32_t EdgeLeaf(std::uint32_t page, bool rightmost) {
    for (std::size_t level = 0;; ++level) {
      if (level == kMaxDepth)
        TooDeep();
      ReadNode(page, probe_);
      const NodeView node(probe_, *geometry_);
      if (node.IsLeaf())
        return page;
      page = node.Child(rightmost ? node.Count() : 0);
    }
  }

  // From the position Descend left, moves on to the next leaf while the position is past the
  // end of a leaf: the entry sought may open the next one. False past the last entry.
  bool SettleOnEntry() {
    while (path_[depth_ - 1].index >= Leaf().Count()) {
      std::size_t level = depth_ - 1;
      while (level > 0 && path_[level - 1].index >= NodeAt(level - 1).Count())
        --level;
      if (level == 0)
        return false;
      ++path_[level - 1].index;
      std::uint32_t page = NodeAt(level - 1).Child(path_[level - 1].index);
      for (;; ++level) {
        if (level == kMaxDepth)
          TooDeep();
        ReadNode(page, nodes_[level]);
        path_[level] = PathLevel{page, 0};
        if (NodeAt(level).IsLeaf())
          break;
        page = NodeAt(level).Child(0);
      }
      depth_ = level + 1;
    }
    return true;
  }

  // Sets greatest_ as the key of the child at the path's position in level's node, and goes on
  // up while that child is its parent's last, which has no key of its own there.
  void RaiseGreatest(std::size_t level) {
    for (std::size_t l = level + 1; l-- > 0;) {
      NodeView node = NodeAt(l);
      if (path_[l].index < node.Count()) {
        node.SetKey(path_[l].index, std::span(greatest_).first(tag_->keyLength));
        WriteNode(path_[l].page, nodes_[l]);
        return;
      }
    }
  }

  // Inserts an entry at position at of the node at level, splitting it when it is full. A
  // split keeps the upper half in the node's page and moves the lower half to a new page, which
  // then goes into the parent just before the node; a root that splits gets a new root above it.
  void InsertEntry(std::size_t level, std::size_t at, std::uint32_t pointer,
                   std::span<const std::byte> key) {
    NodeView node = NodeAt(level);
    if (node.Count() < geometry_->maxKeys) {
      node.Insert(at, pointer, key);
      WriteNode(path_[level].page, nodes_[level]);
      return;
    }

    const bool leaf = node.IsLeaf();
    const NodeGeometry twice{2 * blockBytes_, geometry_->keyLength, geometry_->itemLength,
                             2 * geometry_->maxKeys};
    std::fill(split_.begin(), split_.end(), std::byte{0});
    std::copy(nodes_[level].begin(), nodes_[level].end(), split_.begin());
    NodeView all(split_, twice);
    all.Insert(at, pointer, key);
    const std::size_t total = all.Count();
    std::vector<std::byte>& right = nodes_[level];
    std::vector<std::byte>& left = probe_;
    if (leaf) {
      const std::size_t half = total / 2;
      FillNode(left, 0, half, 0);
      CopyKey(all.Key(half - 1), separator_);
      FillNode(right, half, total, 0);
    } else {
      // The middle entry's child ends the lower half, and its key rises to the parent.
      const std::size_t middle = total / 2;
      FillNode(left, 0, middle, all.Pointer(middle));
      CopyKey(all.Key(middle), separator_);
      FillNode(right, middle + 1, total, all.Child(total));
    }
    const std::uint32_t leftPage = WriteNewBlock(left);
    structureChanged_ = true;

    if (level == 0) {
      std::vector<std::byte>& root = probe_;
      NodeView rootNode(root, *geometry_);
      rootNode.Reset(path_[0].page);
      rootNode.Insert(0, leftPage, std::span(separator_).first(tag_->keyLength));
      tag_->rootPage = WriteNewBlock(root);
      End();  // the new root is in place before the old one loses its lower half
    } else {
      InsertEntry(level - 1, path_[level - 1].index, leftPage,
                  std::span(separator_).first(tag_->keyLength));
    }
    WriteNode(path_[level].page, right);
  }

  // Fills block with entries first..last-1 of the split buffer and lastChild after them.
  void FillNode(std::vector<std::byte>& block, std::size_t first, std::size_t last,
                std::uint32_t lastChild) {
    std::fill(block.begin(), block.end(), std::byte{0});
    const std::size_t count = last - first;
    const std::size_t item = geometry_->itemLength;
    PutLittleEndian32(block, node::kCount, static_cast<std::uint32_t>(count));
    std::copy_n(split_.begin() + static_cast<std::ptrdiff_t>(node::kEntries + first * item),
                count * item, block.begin() + node::kEntries);
    PutLittleEndian32(block, node::kEntries + count * item, lastChild);
  }

  void CopyKey(std::span<const std::byte> key, std::vector<std::byte>& into) {
    std::copy(key.begin(), key.end(), into.begin());
  }

  // Removes the entry at the path's position in its leaf.
  void RemoveEntry() {
    const std::size_t leafLevel = depth_ - 1;
    NodeView leaf = Leaf();
    const std::size_t at = path_[leafLevel].index;
    const bool wasGreatest = at + 1 == leaf.Count();
    leaf.Remove(at);
    if (leaf.Count() == 0 && leafLevel > 0) {
      RemoveChild(leafLevel - 1);
      LaterFree(path_[leafLevel].page);
      return;
    }
    WriteNode(path_[leafLevel].page, nodes_[leafLevel]);
    if (wasGreatest && leaf.Count() > 0 && leafLevel > 0) {
      CopyKey(leaf.Key(leaf.Count() - 1), greatest_);
      RaiseGreatest(leafLevel - 1);
    }
  }

  // Removes the child at the path's position from the node at level: that child has gone.
  void RemoveChild(std::size_t level) {
    structureChanged_ = true;
    NodeView node = NodeAt(level);
    const std::size_t at = path_[level].index;
    const std::size_t count = node.Count();
    if (count == 0) {
      // The node's only child has gone, and with it the node.
      if (level == 0) {
        node.Reset(0);  // the tree is empty: the root is an empty leaf again
        WriteNode(path_[0].page, nodes_[0]);
        return;
      }
      RemoveChild(level - 1);
      LaterFree(path_[level].page);
      return;
    }
    if (at < count) {
      node.Remove(at);
      WriteNode(path_[level].page, nodes_[level]);
    } else {
      // The last child has gone: the one before it becomes the last, and its key, now the
      // greatest under this node, goes up.
      CopyKey(node.Key(count - 1), greatest_);
      node.RemoveLastChild();
      WriteNode(path_[level].page, nodes_[level]);
      if (level > 0)
        RaiseGreatest(level - 1);
    }
    if (level == 0)
      CollapseRoot();
  }

  // A root with no key and a single child gives way to that child, as often as it applies.
  void CollapseRoot() {
    while (true) {
      ReadNode(tag_->rootPage, probe_);
      const NodeView root(probe_, *geometry_);
      if (root.IsLeaf() || root.Count() > 0)
        return;
      const std::uint32_t child = root.Child(0);
      const std::uint32_t old = tag_->rootPage;
      tag_->rootPage = child;
      structureChanged_ = true;
      LaterFree(old);
    }
  }

  // --- Blocks of the file --------------------------------------------------------------------

  void CheckFreeList() {
    std::vector<bool> seen(pageCount_, false);
    std::array<std::byte, node::kEntries> head{};
    for (std::uint32_t page = freeListHead_; page != 0;) {
      if (!IsBlockPage(page, blockPages_, pageCount_) || seen[page])
        throw Corrupt(file_.Path(), "its free list reaches page " + std::to_string(page) +
                                        ", which is outside the file or already in the list");
      seen[page] = true;
      file_.ReadAt(std::uint64_t{page} * kPageSize, head);
      page = LittleEndian32(head, node::kLink);
    }
  }

  // Writes a node into a block taken from the free list, or else added at the end of the file,
  // and records that in the file header, in the order that keeps the file readable if it stops
  // in between: a block leaves the free list before it is used; a block added at the end is
  // written before the header counts it. Nothing points to the block yet.
  std::uint32_t WriteNewBlock(const std::vector<std::byte>& block) {
    AdjustPagesUsed(+1);
    headerDirty_ = true;
    if (freeListHead_ != 0) {
      const std::uint32_t page = freeListHead_;
      std::array<std::byte, node::kEntries> head{};
      file_.ReadAt(std::uint64_t{page} * kPageSize, head);
      freeListHead_ = LittleEndian32(head, node::kLink);
      if (freeBlocks_ > 0)
        --freeBlocks_;
      WriteHeaderCounts();
      WriteNode(page, block);
      return page;
    }
    if (pageCount_ > std::numeric_limits<std::uint32_t>::max() - blockPages_)
      throw MdxRequestError("The index " + file_.Path().string() +
                            " cannot grow past the largest size an index can have");
    const std::uint32_t page = pageCount_;
    WriteNode(page, block);
    pageCount_ += blockPages_;
    WriteHeaderCounts();
    return page;
  }

  void LaterFree(std::uint32_t page) {
    if (toFree_ == pendingFree_.size())
      throw Corrupt(file_.Path(), "tag " + tag_->name + ": one change would free more than " +
                                      std::to_string(pendingFree_.size()) + " blocks");
    pendingFree_[toFree_++] = page;
  }

  void FreeBlock(std::uint32_t page) {
    std::fill(probe_.begin(), probe_.end(), std::byte{0});
    PutLittleEndian32(probe_, node::kLink, freeListHead_);
    WriteNode(page, probe_);
    freeListHead_ = page;
    ++freeBlocks_;
    headerDirty_ = true;
  }

  void AdjustPagesUsed(int blocks) {
    std::vector<std::byte>& head = tagHeads_[tagIndex_];
    const std::uint32_t used = LittleEndian32(head, tag::kPagesUsed);
    const std::int64_t changed = std::int64_t{used} + std::int64_t{blocks} * blockPages_;
    PutLittleEndian32(head, tag::kPagesUsed,
                      static_cast<std::uint32_t>(std::max<std::int64_t>(changed, 0)));
    tagDirty_ = true;
  }

  CacheSlot& SlotOf(std::uint32_t page) { return cache_[(page / blockPages_) % kCacheSlots]; }

  // Reads a node through the cache. A node is validated when it comes from the file; the cache
  // holds only nodes validated so or written here.
  void ReadNode(std::uint32_t page, std::vector<std::byte>& into) {
    CacheSlot& slot = SlotOf(page);
    if (slot.page == page) {
      std::copy(slot.block.begin(), slot.block.end(), into.begin());
      return;
    }
    slot.page = 0;
    file_.ReadAt(std::uint64_t{page} * kPageSize, into);
    ValidateNode(into, *geometry_, page, blockPages_, pageCount_, file_.Path(), tag_->name);
    std::copy(into.begin(), into.end(), slot.block.begin());
    slot.page = page;
  }

  void WriteNode(std::uint32_t page, const std::vector<std::byte>& block) {
    CacheSlot& slot = SlotOf(page);
    slot.page = 0;  // a failed write leaves nothing stale behind
    file_.WriteAt(std::uint64_t{page} * kPageSize, block);
    std::copy(block.begin(), block.end(), slot.block.begin());
    slot.page = page;
  }

  File& file_;
  MdxDate today_;
  MdxFile reader_;  // the file as it was opened: its header, tags and trees
  std::vector<MdxTag> tags_;
  std::vector<bool> validated_;
  std::vector<NodeGeometry> geometries_;
  std::vector<std::vector<std::byte>> tagHeads_;  // the first bytes of each tag header
  std::uint16_t blockPages_ = 0;
  std::size_t blockBytes_ = 0;
  std::uint32_t pageCount_ = 0;
  std::uint32_t freeListHead_ = 0;
  std::uint32_t freeBlocks_ = 0;
  std::vector<std::byte> headerCounts_ = std::vector<std::byte>(kHeaderCountsBytes);
  bool headerDirty_ = false;
  bool stamped_ = false;
  bool tagDirty_ = false;
  bool structureChanged_ = false;

  // The tag being changed, and the path from its root to a leaf.
  MdxTag* tag_ = nullptr;
  std::size_t tagIndex_ = 0;
  const NodeGeometry* geometry_ = nullptr;
  std::array<PathLevel, kMaxDepth> path_{};
  std::array<std::vector<std::byte>, kMaxDepth> nodes_;
  std::size_t depth_ = 0;
  std::array<std::uint32_t, 2 * kMaxDepth> pendingFree_{};  // blocks End puts on the free list
  std::size_t toFree_ = 0;

  // Working blocks, allocated once.
  std::vector<std::byte> probe_;
  std::vector<std::byte> split_;
  std::vector<std::byte> separator_;
  std::vector<std::byte> greatest_;
  std::array<CacheSlot, kCacheSlots> cache_;
};

MdxUpdater::MdxUpdater(File& file, MdxDate today) : impl_(std::make_unique<Impl>(file, today)) {}

MdxUpdater::~MdxUpdater() = default;

const std::vector<MdxTag>& MdxUpdater::Tags() const {
  return impl_->Tags();
}

std::optional<std::uint32_t> MdxUpdater::FindKey(std::size_t tag, std::span<const std::byte> key) {
  return impl_->FindKey(tag, key);
}

void MdxUpdater::Insert(std::size_t tag, std::span<const std::byte> key, std::uint32_t record) {
  impl_->Insert(tag, key, record);
}

void MdxUpdater::Delete(std::size_t tag, std::span<const std::byte> key, std::uint32_t record) {
  impl_->Delete(tag, key, record);
}

void MdxUpdater::Replace(std::size_t tag, std::span<const std::byte> oldKey,
                         std::span<const std::byte> newKey, std::uint32_t record) {
  impl_->Replace(tag, oldKey, newKey, record);
}

}  // namespace engine
