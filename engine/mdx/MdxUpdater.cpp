#include "mdx/MdxUpdater.h"

#include <algorithm>
#include <array>
#include <stdexcept>
#include <string>

#include "mdx/MdxBlockStore.h"
#include "mdx/MdxErrors.h"
#include "mdx/MdxFile.h"
#include "mdx/MdxLayout.h"
#include "mdx/MdxNode.h"

namespace engine {

using namespace mdx;

namespace {

void CopyKey(std::span<const std::byte> key, std::vector<std::byte>& into) {
  std::copy(key.begin(), key.end(), into.begin());
}

// The first index in [0, count) where holds is true, or count; holds is false, then true.
template <typename Predicate>
std::size_t FirstIndex(std::size_t count, Predicate holds) {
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

}  // namespace

// The B-tree walk of one tag at a time: it keeps the path from the root to the leaf a change
// begins in, with a copy of each node on it, and leaves the blocks of the file, and the headers
// that count them, to a BlockStore.
class MdxUpdater::Impl {
 public:
  Impl(File& file, MdxDate today);

  const std::vector<MdxTag>& Tags() const { return tags_; }

  std::optional<std::uint32_t> FindKey(std::size_t t, std::span<const std::byte> key);
  void Insert(std::size_t t, std::span<const std::byte> key, std::uint32_t record);
  void Delete(std::size_t t, std::span<const std::byte> key, std::uint32_t record);
  void Replace(std::size_t t, std::span<const std::byte> oldKey, std::span<const std::byte> newKey,
               std::uint32_t record);

 private:
  struct PathLevel {
    std::uint32_t page = 0;
    std::size_t index = 0;
  };

  // A change to one tag.
  void Begin(std::size_t t, std::span<const std::byte> key);
  void RequireEntryByEntry() const;
  void ValidateTree();
  void End();
  [[noreturn]] void RefuseDuplicate(std::span<const std::byte> key, std::uint32_t held,
                                    std::uint32_t record) const;
  [[noreturn]] void TooDeep() const;
  std::string EntryText(std::uint32_t record, std::span<const std::byte> key) const;

  // Finding where an entry is or belongs.
  void Descend(std::span<const std::byte> key, std::uint32_t record);
  std::size_t LeafPosition(const NodeView& leaf, std::span<const std::byte> key,
                           std::uint32_t record) const;
  std::size_t ChildPosition(const NodeView& node, std::span<const std::byte> key,
                            std::uint32_t record);
  bool GreatestEntryBefore(std::uint32_t page, std::span<const std::byte> key,
                           std::uint32_t record);
  std::uint32_t EdgeLeaf(std::uint32_t page, bool rightmost);
  bool SettleOnEntry();
  bool StepToNextLeaf();
  void DescendLeftmost(std::size_t level, std::uint32_t page);
  bool PathHoldsEntry(std::span<const std::byte> key, std::uint32_t record);
  bool BecomesGreatestKey(std::span<const std::byte> key);

  // Changing the tree.
  void RaiseGreatest(std::size_t level);
  void InsertEntry(std::size_t level, std::size_t at, std::uint32_t pointer,
                   std::span<const std::byte> key);
  void SplitNode(std::size_t level, std::size_t at, std::uint32_t pointer,
                 std::span<const std::byte> key);
  void FillNode(std::vector<std::byte>& block, std::size_t first, std::size_t last,
                std::uint32_t lastChild);
  void AddRoot(std::uint32_t lowerPage);
  void RemoveEntry();
  void RemoveChild(std::size_t level);
  void RemoveLastChild(std::size_t level);
  void DropNode(std::size_t level);
  void CollapseRoot();

  int CompareEntry(std::span<const std::byte> keyA, std::uint32_t recordA,
                   std::span<const std::byte> keyB, std::uint32_t recordB) const;
  NodeView NodeAt(std::size_t level) { return NodeView(nodes_[level], *geometry_); }
  NodeView Leaf() { return NodeAt(depth_ - 1); }
  void WriteLevel(std::size_t level) { blocks_.WriteNode(path_[level].page, nodes_[level]); }
  std::span<const std::byte> Separator() const {
    return std::span(separator_).first(tag_->keyLength);
  }

  File& file_;
  MdxFile reader_;  // the file as it was opened: its header, tags and trees
  BlockStore blocks_;
  std::vector<MdxTag> tags_;
  std::vector<bool> validated_;
  std::vector<NodeGeometry> geometries_;
  bool structureChanged_ = false;  // the tag's root or leaves may have moved

  // The tag being changed, and the path from its root to a leaf.
  MdxTag* tag_ = nullptr;
  const NodeGeometry* geometry_ = nullptr;
  std::array<PathLevel, kMaxDepth> path_{};
  std::array<std::vector<std::byte>, kMaxDepth> nodes_;
  std::size_t depth_ = 0;

  // Working blocks, allocated once. spare_ holds nodes read off the path and the new nodes of a
  // split; split_ holds a full node with one entry more.
  std::vector<std::byte> spare_;
  std::vector<std::byte> split_;
  std::vector<std::byte> separator_;
  std::vector<std::byte> greatest_;
};

MdxUpdater::Impl::Impl(File& file, MdxDate today)
    : file_(file), reader_(file), blocks_(file, reader_, today), tags_(reader_.Tags()) {
  const std::size_t blockBytes = blocks_.BlockBytes();
  validated_.assign(tags_.size(), false);
  for (const MdxTag& tag : tags_)
    geometries_.push_back(NodeGeometry{blockBytes, tag.keyLength, tag.itemLength, tag.maxKeys});
  for (auto& level : nodes_)
    level.resize(blockBytes);
  spare_.resize(blockBytes);
  split_.resize(2 * blockBytes);
  separator_.resize(blockBytes);
  greatest_.resize(blockBytes);
}

// --- The operations ------------------------------------------------------------------------------

std::optional<std::uint32_t> MdxUpdater::Impl::FindKey(std::size_t t,
                                                       std::span<const std::byte> key) {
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

void MdxUpdater::Impl::Insert(std::size_t t, std::span<const std::byte> key, std::uint32_t record) {
  Begin(t, key);
  RequireEntryByEntry();
  if (tag_->RefusesDuplicates()) {
    if (const auto held = FindKey(t, key))
      RefuseDuplicate(key, *held, record);
  }
  Descend(key, record);
  if (PathHoldsEntry(key, record))
    throw Corrupt(file_.Path(), "tag " + tag_->name + " already holds " + EntryText(record, key));
  const std::size_t leafLevel = depth_ - 1;
  // A new greatest key of the leaf goes up to the interior keys first.
  if (leafLevel > 0 && BecomesGreatestKey(key)) {
    CopyKey(key, greatest_);
    RaiseGreatest(leafLevel - 1);
  }
  blocks_.StampChange();
  InsertEntry(leafLevel, path_[leafLevel].index, record, key);
  blocks_.MarkHasKeys();
  End();
}

void MdxUpdater::Impl::Delete(std::size_t t, std::span<const std::byte> key, std::uint32_t record) {
  Begin(t, key);
  RequireEntryByEntry();
  Descend(key, record);
  if (!SettleOnEntry() || !PathHoldsEntry(key, record))
    throw Corrupt(file_.Path(),
                  "tag " + tag_->name + " holds no entry for " + EntryText(record, key));
  blocks_.StampChange();
  RemoveEntry();
  End();
}

void MdxUpdater::Impl::Replace(std::size_t t, std::span<const std::byte> oldKey,
                               std::span<const std::byte> newKey, std::uint32_t record) {
  Begin(t, newKey);
  if (oldKey.size() != newKey.size())
    throw std::invalid_argument("An index key of the wrong length for tag " + tag_->name);
  if (CompareIndexKeys(tag_->keyType, oldKey, newKey) == 0)
    return;
  if (tag_->RefusesDuplicates()) {
    if (const auto held = FindKey(t, newKey); held && *held != record)
      RefuseDuplicate(newKey, *held, record);
  }
  Delete(t, oldKey, record);
  Insert(t, newKey, record);
}

// --- A change to one tag -------------------------------------------------------------------------

void MdxUpdater::Impl::Begin(std::size_t t, std::span<const std::byte> key) {
  if (t >= tags_.size())
    throw std::out_of_range("No index tag at position " + std::to_string(t));
  tag_ = &tags_[t];
  geometry_ = &geometries_[t];
  blocks_.Select(*tag_, t, *geometry_);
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

// A dBASE unique tag holds the first record of each key: which record that is after a change
// depends on records the tag does not hold, so such a tag is rebuilt from the table, never changed
// entry by entry.
void MdxUpdater::Impl::RequireEntryByEntry() const {
  if (tag_->KeepsFirstOfEachKey())
    throw MdxUnsupportedError("The unique index tag " + tag_->name +
                              " keeps the first record of each key, so it is rebuilt from the "
                              "table rather than changed entry by entry");
}

// Before a tag is first searched or changed, walks its whole tree once: every node checked,
// none reached twice, entries in order. Searches and changes then rely on a sound tree.
void MdxUpdater::Impl::ValidateTree() {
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

// Gives the tag header the tree's root and leaves if they may have moved, then writes what the
// change did to the headers.
void MdxUpdater::Impl::End() {
  if (structureChanged_) {
    tag_->firstLeafPage = EdgeLeaf(tag_->rootPage, false);
    tag_->lastLeafPage = EdgeLeaf(tag_->rootPage, true);
    blocks_.RecordTree(tag_->rootPage, tag_->firstLeafPage, tag_->lastLeafPage);
    structureChanged_ = false;
  }
  blocks_.Finish();
}

void MdxUpdater::Impl::RefuseDuplicate(std::span<const std::byte> key, std::uint32_t held,
                                       std::uint32_t record) const {
  throw DuplicateKeyError(tag_->name, IndexKeyText(tag_->keyType, key), std::min(held, record),
                          std::max(held, record));
}

void MdxUpdater::Impl::TooDeep() const {
  throw Corrupt(file_.Path(), "tag " + tag_->name + ": the tree is more than " +
                                  std::to_string(kMaxDepth) + " levels deep");
}

std::string MdxUpdater::Impl::EntryText(std::uint32_t record,
                                        std::span<const std::byte> key) const {
  return "record " + std::to_string(record) + " with the key '" + IndexKeyText(tag_->keyType, key) +
         "'";
}

int MdxUpdater::Impl::CompareEntry(std::span<const std::byte> keyA, std::uint32_t recordA,
                                   std::span<const std::byte> keyB, std::uint32_t recordB) const {
  const int byKey = CompareIndexKeys(tag_->keyType, keyA, keyB);
  if (byKey != 0)
    return byKey;
  return recordA == recordB ? 0 : (recordA < recordB ? -1 : 1);
}

// --- Finding where an entry is or belongs --------------------------------------------------------

// Goes from the root to the leaf where (key, record) belongs, keeping the path.
void MdxUpdater::Impl::Descend(std::span<const std::byte> key, std::uint32_t record) {
  std::uint32_t page = tag_->rootPage;
  for (std::size_t level = 0;; ++level) {
    if (level == kMaxDepth)
      TooDeep();
    blocks_.ReadNode(page, nodes_[level]);
    path_[level].page = page;
    const NodeView node = NodeAt(level);
    if (node.IsLeaf()) {
      path_[level].index = LeafPosition(node, key, record);
      depth_ = level + 1;
      return;
    }
    path_[level].index = ChildPosition(node, key, record);
    page = node.Child(path_[level].index);
  }
}

// The first entry of the leaf not before (key, record).
std::size_t MdxUpdater::Impl::LeafPosition(const NodeView& leaf, std::span<const std::byte> key,
                                           std::uint32_t record) const {
  return FirstIndex(leaf.Count(), [&](std::size_t i) {
    return CompareEntry(leaf.Key(i), leaf.Pointer(i), key, record) >= 0;
  });
}

// The first child of the interior node whose greatest key is not less than key; among children
// whose greatest key equals it (a key held by many records), the first whose greatest entry is
// not before (key, record).
std::size_t MdxUpdater::Impl::ChildPosition(const NodeView& node, std::span<const std::byte> key,
                                            std::uint32_t record) {
  const std::size_t count = node.Count();
  std::size_t first = FirstIndex(
      count, [&](std::size_t i) { return CompareIndexKeys(tag_->keyType, node.Key(i), key) >= 0; });
  std::size_t last = FirstIndex(
      count, [&](std::size_t i) { return CompareIndexKeys(tag_->keyType, node.Key(i), key) > 0; });
  // Children first..last-1 end with this key; their greatest entries rise with the index.
  while (first < last) {
    const std::size_t middle = first + (last - first) / 2;
    if (GreatestEntryBefore(node.Child(middle), key, record))
      first = middle + 1;
    else
      last = middle;
  }
  return first;
}

// Whether the greatest entry under page comes before (key, record).
bool MdxUpdater::Impl::GreatestEntryBefore(std::uint32_t page, std::span<const std::byte> key,
                                           std::uint32_t record) {
  for (std::size_t level = 0;; ++level) {
    if (level == kMaxDepth)
      TooDeep();
    blocks_.ReadNode(page, spare_);
    const NodeView node(spare_, *geometry_);
    if (node.IsLeaf()) {
      const std::size_t count = node.Count();
      return count == 0 ||
             CompareEntry(node.Key(count - 1), node.Pointer(count - 1), key, record) < 0;
    }
    page = node.Child(node.Count());
  }
}

// The leftmost or rightmost leaf under page.
std::uint32_t MdxUpdater::Impl::EdgeLeaf(std::uint32_t page, bool rightmost) {
  for (std::size_t level = 0;; ++level) {
    if (level == kMaxDepth)
      TooDeep();
    blocks_.ReadNode(page, spare_);
    const NodeView node(spare_, *geometry_);
    if (node.IsLeaf())
      return page;
    page = node.Child(rightmost ? node.Count() : 0);
  }
}

// From the position Descend left, moves on to the next leaf while the position is past the
// end of a leaf: the entry sought may open the next one. False past the last entry.
bool MdxUpdater::Impl::SettleOnEntry() {
  while (path_[depth_ - 1].index >= Leaf().Count()) {
    if (!StepToNextLeaf())
      return false;
  }
  return true;
}

// Moves the path on to the first entry of the leaf after its own; false when its own is the last.
bool MdxUpdater::Impl::StepToNextLeaf() {
  std::size_t level = depth_ - 1;
  while (level > 0 && path_[level - 1].index >= NodeAt(level - 1).Count())
    --level;
  if (level == 0)
    return false;
  ++path_[level - 1].index;
  DescendLeftmost(level, NodeAt(level - 1).Child(path_[level - 1].index));
  return true;
}

// Follows first children from page, at level, down to a leaf, keeping the path.
void MdxUpdater::Impl::DescendLeftmost(std::size_t level, std::uint32_t page) {
  for (;; ++level) {
    if (level == kMaxDepth)
      TooDeep();
    blocks_.ReadNode(page, nodes_[level]);
    path_[level] = PathLevel{page, 0};
    if (NodeAt(level).IsLeaf())
      break;
    page = NodeAt(level).Child(0);
  }
  depth_ = level + 1;
}

// Whether the path's position in its leaf holds (key, record).
bool MdxUpdater::Impl::PathHoldsEntry(std::span<const std::byte> key, std::uint32_t record) {
  const NodeView leaf = Leaf();
  const std::size_t at = path_[depth_ - 1].index;
  return at < leaf.Count() && leaf.Pointer(at) == record &&
         CompareIndexKeys(tag_->keyType, leaf.Key(at), key) == 0;
}

// Whether key, going in at the path's position, becomes the greatest key of its leaf.
bool MdxUpdater::Impl::BecomesGreatestKey(std::span<const std::byte> key) {
  const NodeView leaf = Leaf();
  const std::size_t count = leaf.Count();
  return path_[depth_ - 1].index == count &&
         (count == 0 || CompareIndexKeys(tag_->keyType, leaf.Key(count - 1), key) < 0);
}

// --- Changing the tree ---------------------------------------------------------------------------

// Sets greatest_ as the key of the child at the path's position in level's node, and goes on
// up while that child is its parent's last, which has no key of its own there.
void MdxUpdater::Impl::RaiseGreatest(std::size_t level) {
  for (std::size_t l = level + 1; l-- > 0;) {
    NodeView node = NodeAt(l);
    if (path_[l].index < node.Count()) {
      node.SetKey(path_[l].index, std::span(greatest_).first(tag_->keyLength));
      WriteLevel(l);
      return;
    }
  }
}

// Inserts an entry at position at of the node at level, splitting it when it is full. The lower
// half of a split goes to a new page, which then goes into the parent just before the node; a
// root that splits gets a new root above it.
void MdxUpdater::Impl::InsertEntry(std::size_t level, std::size_t at, std::uint32_t pointer,
                                   std::span<const std::byte> key) {
  NodeView node = NodeAt(level);
  if (node.Count() < geometry_->maxKeys) {
    node.Insert(at, pointer, key);
    WriteLevel(level);
    return;
  }
  SplitNode(level, at, pointer, key);
  const std::uint32_t lowerPage = blocks_.WriteNewBlock(spare_);
  structureChanged_ = true;
  if (level == 0)
    AddRoot(lowerPage);
  else
    InsertEntry(level - 1, path_[level - 1].index, lowerPage, Separator());
  WriteLevel(level);
}

// Splits the full node at level, with the entry added at position at: the lower half goes to
// spare_, the upper half stays in the node, and the key that parts them goes to separator_.
void MdxUpdater::Impl::SplitNode(std::size_t level, std::size_t at, std::uint32_t pointer,
                                 std::span<const std::byte> key) {
  const bool leaf = NodeAt(level).IsLeaf();
  const NodeGeometry twice{2 * blocks_.BlockBytes(), geometry_->keyLength, geometry_->itemLength,
                           2 * geometry_->maxKeys};
  std::fill(split_.begin(), split_.end(), std::byte{0});
  std::copy(nodes_[level].begin(), nodes_[level].end(), split_.begin());
  NodeView all(split_, twice);
  all.Insert(at, pointer, key);
  const std::size_t total = all.Count();
  std::vector<std::byte>& upper = nodes_[level];
  std::vector<std::byte>& lower = spare_;
  if (leaf) {
    const std::size_t half = total / 2;
    FillNode(lower, 0, half, 0);
    CopyKey(all.Key(half - 1), separator_);
    FillNode(upper, half, total, 0);
  } else {
    // The middle entry's child ends the lower half, and its key rises to the parent.
    const std::size_t middle = total / 2;
    FillNode(lower, 0, middle, all.Pointer(middle));
    CopyKey(all.Key(middle), separator_);
    FillNode(upper, middle + 1, total, all.Child(total));
  }
}

// Fills block with entries first..last-1 of the split buffer and lastChild after them.
void MdxUpdater::Impl::FillNode(std::vector<std::byte>& block, std::size_t first, std::size_t last,
                                std::uint32_t lastChild) {
  std::fill(block.begin(), block.end(), std::byte{0});
  const std::size_t count = last - first;
  const std::size_t item = geometry_->itemLength;
  PutLittleEndian32(block, node::kCount, static_cast<std::uint32_t>(count));
  std::copy_n(split_.begin() + static_cast<std::ptrdiff_t>(node::kEntries + first * item),
              count * item, block.begin() + node::kEntries);
  PutLittleEndian32(block, node::kEntries + count * item, lastChild);
}

// Puts a new root above the old one, which has split: the new root's one key parts the lower
// half, at lowerPage, from the upper half, which keeps the old root's page.
void MdxUpdater::Impl::AddRoot(std::uint32_t lowerPage) {
  NodeView root(spare_, *geometry_);
  root.Reset(path_[0].page);
  root.Insert(0, lowerPage, Separator());
  tag_->rootPage = blocks_.WriteNewBlock(spare_);
  End();  // the new root is in place before the old one loses its lower half
}

// Removes the entry at the path's position in its leaf.
void MdxUpdater::Impl::RemoveEntry() {
  const std::size_t leafLevel = depth_ - 1;
  NodeView leaf = Leaf();
  const std::size_t at = path_[leafLevel].index;
  const bool wasGreatest = at + 1 == leaf.Count();
  leaf.Remove(at);
  if (leaf.Count() == 0 && leafLevel > 0) {
    DropNode(leafLevel);
    return;
  }
  WriteLevel(leafLevel);
  if (wasGreatest && leaf.Count() > 0 && leafLevel > 0) {
    CopyKey(leaf.Key(leaf.Count() - 1), greatest_);
    RaiseGreatest(leafLevel - 1);
  }
}

// Removes the child at the path's position from the node at level: that child has gone.
void MdxUpdater::Impl::RemoveChild(std::size_t level) {
  structureChanged_ = true;
  NodeView node = NodeAt(level);
  const std::size_t at = path_[level].index;
  const std::size_t count = node.Count();
  if (count == 0) {
    DropNode(level);  // its only child has gone
    return;
  }
  if (at < count) {
    node.Remove(at);
    WriteLevel(level);
  } else {
    RemoveLastChild(level);
  }
  if (level == 0)
    CollapseRoot();
}

// The last child of the node at level has gone: the one before it becomes the last, and its key,
// now the greatest under this node, goes up.
void MdxUpdater::Impl::RemoveLastChild(std::size_t level) {
  NodeView node = NodeAt(level);
  CopyKey(node.Key(node.Count() - 1), greatest_);
  node.RemoveLastChild();
  WriteLevel(level);
  if (level > 0)
    RaiseGreatest(level - 1);
}

// The node at level holds nothing any more: it leaves its parent and, once the change is
// written, the file. A root that holds nothing stays, as an empty leaf.
void MdxUpdater::Impl::DropNode(std::size_t level) {
  if (level == 0) {
    NodeAt(0).Reset(0);
    WriteLevel(0);
    return;
  }
  RemoveChild(level - 1);
  blocks_.FreeLater(path_[level].page);
}

// A root with no key and a single child gives way to that child, as often as it applies.
void MdxUpdater::Impl::CollapseRoot() {
  while (true) {
    blocks_.ReadNode(tag_->rootPage, spare_);
    const NodeView root(spare_, *geometry_);
    if (root.IsLeaf() || root.Count() > 0)
      return;
    const std::uint32_t old = tag_->rootPage;
    tag_->rootPage = root.Child(0);
    structureChanged_ = true;
    blocks_.FreeLater(old);
  }
}

// --- MdxUpdater ----------------------------------------------------------------------------------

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
