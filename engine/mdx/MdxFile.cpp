/*
 * Opens an index file, loads the descriptions of its tags and reads their trees of keys. The
 * constructor checks the header and then hands the tag table to ReadTag slot by slot, so that
 * later calls can rely on the block size, page count and root pages. Walk and FindRecords move a
 * TagCursor through a tree with a stack of nodes, while Check runs a TagChecker, which recurses
 * through the whole tree twice. Both mark the pages they reach, so a damaged tree ends in an error
 * rather than an endless loop.
 */
#include "mdx/MdxFile.h"

#include <algorithm>
#include <numeric>

#include "common/AsciiText.h"
#include "mdx/MdxLayout.h"
#include "mdx/MdxNode.h"

namespace engine {

using namespace mdx;

namespace {

NodeGeometry GeometryOf(const MdxTag& tag, std::uint16_t blockPages) {
  return NodeGeometry{std::size_t{blockPages} * kPageSize, tag.keyLength, tag.itemLength,
                      tag.maxKeys};
}

// A tag with an unsupported layout is still loaded and listed. FindRecords and Check call this
// first because they compare keys; Walk does not, since it just follows the tree.
void RequireSearchable(const MdxTag& tag) {
  if (!tag.unsupported.empty())
    throw MdxUnsupportedError("The index tag " + tag.name +
                              " cannot be searched: " + tag.unsupported);
}

// Walks one tag's tree in key order, one node per level in memory. Every node is validated when
// read, and a node reached twice (a cycle, or a node shared by two parents) is an error.
class TagCursor {
 public:
  // A cursor serves one First or Seek. Neither resets visited_ or stack_, so starting again on the
  // same cursor would fail on the root page as reached twice. The file and tag are held by
  // reference and must outlive the cursor.
  TagCursor(File& file, const MdxTag& tag, std::uint16_t blockPages, std::uint32_t pageCount)
      : file_(file),
        tag_(tag),
        geometry_(GeometryOf(tag, blockPages)),
        blockPages_(blockPages),
        pageCount_(pageCount),
        visited_(pageCount, false) {}

  // To the first entry; false when the tag is empty.
  bool First() {
    Descend(tag_.rootPage);
    return SettleOnEntry();
  }

  // To the first entry whose key is not less than key; false when there is none.
  bool Seek(std::span<const std::byte> key) {
    Descend(tag_.rootPage);
    while (!Top().IsLeaf()) {
      NodeView node = Top();
      std::size_t i = 0;
      // A key in an interior node is the greatest key of the child at the same index, so the first
      // key not less than the sought one names the leftmost child that can hold it. With keys 10,
      // 20 and 30, seeking 20 stops at child 1; seeking 35 runs to child 3, the one past the last
      // key.
      while (i < node.Count() && CompareIndexKeys(tag_.keyType, node.Key(i), key) < 0)
        ++i;
      // The chosen child is remembered so that SettleOnEntry can go on to the sibling after it
      // once this child is used up.
      stack_.back().index = i;
      Descend(node.Child(i));
    }
    NodeView leaf = Top();
    std::size_t i = 0;
    while (i < leaf.Count() && CompareIndexKeys(tag_.keyType, leaf.Key(i), key) < 0)
      ++i;
    // The index may equal the leaf's count when all its keys are less; SettleOnEntry then climbs
    // and finds the first entry of the next leaf.
    stack_.back().index = i;
    return SettleOnEntry();
  }

  // To the next entry; false past the last.
  bool Next() {
    // Call this only after First, Seek or Next returned true: once the walk has ended the stack is
    // empty and has no back element.
    ++stack_.back().index;
    return SettleOnEntry();
  }

  // The bytes lie in the block of the current leaf, whose buffer is reused as the walk goes on, so
  // copy a key that must outlast the next move.
  std::span<const std::byte> Key() { return Top().Key(stack_.back().index); }
  std::uint32_t Record() { return Top().Pointer(stack_.back().index); }

 private:
  struct Level {
    std::uint32_t page = 0;
    // In a leaf this is the entry number; in an interior node it is the child being visited, which
    // runs from 0 up to and including the key count.
    std::size_t index = 0;
    std::vector<std::byte> block;
  };

  NodeView Top() { return NodeView(stack_.back().block, geometry_); }

  void Descend(std::uint32_t page) {
    if (stack_.size() == kMaxDepth)
      throw Corrupt(file_.Path(), "tag " + tag_.name + ": the tree is more than " +
                                      std::to_string(kMaxDepth) + " levels deep");
    if (visited_[page])
      throw Corrupt(file_.Path(), "tag " + tag_.name + ": page " + std::to_string(page) +
                                      " is reached twice in the tree");
    // The mark stays when the node is popped. That is what catches a page shared by two parents,
    // and not just a page that is its own ancestor.
    visited_[page] = true;
    // The stack deepens by one level at a time, so one new slot is enough. The buffer is moved out
    // of its slot here and moved back by Pop, which means a block is allocated when a depth is
    // first reached and then reused for its siblings.
    if (levels_.size() <= stack_.size())
      levels_.emplace_back();
    Level level = std::move(levels_[stack_.size()]);
    level.page = page;
    level.index = 0;
    level.block.resize(geometry_.blockBytes);
    file_.ReadAt(std::uint64_t{page} * kPageSize, level.block);
    // Validation comes before the push, so Top never shows a node that has not passed it.
    ValidateNode(level.block, geometry_, page, blockPages_, pageCount_, file_.Path(), tag_.name);
    stack_.push_back(std::move(level));
  }

  void Pop() {
    levels_[stack_.size() - 1] = std::move(stack_.back());
    stack_.pop_back();
  }

  // From the current position, moves to the first entry at or after it in key order: down to
  // the leftmost leaf of an interior child, up past the end of a node.
  bool SettleOnEntry() {
    // Each turn returns, goes down or goes up. After the last entry of a leaf with 3 entries,
    // index 3 equals the count: the leaf is popped, the parent's index goes from 0 to 1, and child
    // 1 is entered at index 0. An empty root leaf is popped at once and leaves the stack empty,
    // which gives false.
    while (!stack_.empty()) {
      NodeView node = Top();
      const std::size_t index = stack_.back().index;
      if (node.IsLeaf()) {
        if (index < node.Count())
          return true;
      } else if (index <= node.Count()) {
        // An interior node has one more child than keys, hence an index equal to the count is
        // still a child. Descend may reallocate stack_, so node must not be used after this call.
        Descend(node.Child(index));
        continue;
      }
      Pop();
      if (!stack_.empty())
        ++stack_.back().index;
    }
    return false;
  }

  File& file_;
  const MdxTag& tag_;
  NodeGeometry geometry_;
  std::uint16_t blockPages_;
  std::uint32_t pageCount_;
  std::vector<bool> visited_;
  std::vector<Level> stack_;
  std::vector<Level> levels_;  // buffers kept for reuse
};

// The state of one MdxFile::Check: where the walk is in the expected entries and the previous
// entry of the tag.
class TagChecker {
 public:
  TagChecker(File& file, const MdxTag& tag, std::uint16_t blockPages, std::uint32_t pageCount,
             const MdxEntryList& expected, std::uint32_t recordCount)
      : file_(file),
        tag_(tag),
        geometry_(GeometryOf(tag, blockPages)),
        blockPages_(blockPages),
        pageCount_(pageCount),
        visited_(pageCount, false),
        expected_(expected),
        order_(expected.Size()),
        recordCount_(recordCount) {
    // Positions are sorted instead of the entries, which leaves the caller's list untouched.
    // Entries (5, record 9), (3, record 2) and (5, record 1) give the order 1, 2, 0: equal keys go
    // by record number, as CheckEntry demands of the tree.
    std::iota(order_.begin(), order_.end(), std::size_t{0});
    std::sort(order_.begin(), order_.end(), [&](std::size_t a, std::size_t b) {
      const int byKey = CompareIndexKeys(tag_.keyType, expected_.Key(a), expected_.Key(b));
      return byKey != 0 ? byKey < 0 : expected_.Record(a) < expected_.Record(b);
    });
  }

  // Checks the tree's shape and order first, then, in a second walk, its entries against the
  // expected ones: a fault in order is reported as such, not as entries that differ.
  void Run() {
    std::vector<std::byte> greatest(tag_.keyLength);
    bool empty = true;
    CheckSubtree(tag_.rootPage, 0, greatest, empty);
    comparing_ = true;
    // The second walk reaches the same pages again, so the marks must be cleared or the root would
    // be reported as reached twice.
    std::fill(visited_.begin(), visited_.end(), false);
    CheckSubtree(tag_.rootPage, 0, greatest, empty);
    // Expected entries left over after the walk sort behind everything in the tree; the first of
    // them is reported.
    if (next_ < order_.size()) {
      const std::size_t missing = order_[next_];
      Fail(Describe(expected_.Key(missing), expected_.Record(missing)) + " has no entry");
    }
  }

 private:
  [[noreturn]] void Fail(const std::string& what) {
    throw Corrupt(file_.Path(), "tag " + tag_.name + ": " + what);
  }

  // Checks the subtree at page, depth levels below the root; greatest receives its greatest key.
  void CheckSubtree(std::uint32_t page, std::size_t depth, std::span<std::byte> greatest,
                    bool& empty) {
    if (depth == kMaxDepth)
      Fail("the tree is more than " + std::to_string(kMaxDepth) + " levels deep");
    if (visited_[page])
      Fail("page " + std::to_string(page) + " is reached twice in the tree");
    visited_[page] = true;
    // Each call owns its block, because the keys of this node are still compared after the calls
    // for its children have read theirs.
    std::vector<std::byte> block(geometry_.blockBytes);
    file_.ReadAt(std::uint64_t{page} * kPageSize, block);
    ValidateNode(block, geometry_, page, blockPages_, pageCount_, file_.Path(), tag_.name);
    NodeView node(block, geometry_);

    if (node.IsLeaf()) {
      // The first leaf reached sets the depth that the others must share, in both walks.
      if (leafDepth_ == kNoDepth)
        leafDepth_ = depth;
      else if (leafDepth_ != depth)
        Fail("page " + std::to_string(page) + " is a leaf at another depth than the others");
      // A leaf without entries is accepted just as the root, where it stands for an empty tag.
      if (node.Count() == 0 && depth > 0)
        Fail("page " + std::to_string(page) + " is an empty leaf below the root");
      for (std::size_t i = 0; i < node.Count(); ++i)
        CheckEntry(node.Key(i), node.Pointer(i));
      empty = node.Count() == 0;
      if (!empty) {
        // CheckEntry has confirmed the ascending order by now, so the last key is the greatest.
        const auto last = node.Key(node.Count() - 1);
        std::copy(last.begin(), last.end(), greatest.begin());
      }
      return;
    }

    std::vector<std::byte> childGreatest(tag_.keyLength);
    for (std::size_t i = 0; i <= node.Count(); ++i) {
      bool childEmpty = true;
      CheckSubtree(node.Child(i), depth + 1, childGreatest, childEmpty);
      // The last child has no key here to match. With keys 10 and 20, children 0 and 1 must end in
      // exactly 10 and 20, while the greatest key of child 2, say 35, is passed up and compared
      // with the key in the parent.
      if (i < node.Count() && CompareIndexKeys(tag_.keyType, childGreatest, node.Key(i)) != 0)
        Fail("page " + std::to_string(page) + ": key " + std::to_string(i + 1) + " ('" +
             IndexKeyText(tag_.keyType, node.Key(i)) +
             "') is not the greatest key of its child, which is '" +
             IndexKeyText(tag_.keyType, childGreatest) + "'");
    }
    std::copy(childGreatest.begin(), childGreatest.end(), greatest.begin());
    empty = false;
  }

  std::string Describe(std::span<const std::byte> key, std::uint32_t record) const {
    return "record " + std::to_string(record) + " (key '" + IndexKeyText(tag_.keyType, key) + "')";
  }

  void CheckEntry(std::span<const std::byte> key, std::uint32_t record) {
    if (comparing_) {
      CompareWithExpected(key, record);
      return;
    }
    // The text is built when a check fails, not for each entry that passes.
    const auto describe = [&] { return Describe(key, record); };
    if (record > recordCount_)
      Fail("the entry for " + describe() + " is past the last record, " +
           std::to_string(recordCount_));
    // An empty previous_ means that no entry has come yet; it cannot be mistaken for a key, since
    // ReadTag refuses a key length of 0. As it is kept from leaf to leaf, the order is checked
    // across their borders too.
    if (!previous_.empty()) {
      const int order = CompareIndexKeys(tag_.keyType, previous_, key);
      // Entries with equal keys must rise strictly by record number: record 3 then 5 passes in a
      // tag that allows duplicates, while 5 then 3, or 3 twice, is out of order.
      if (order > 0 || (order == 0 && previousRecord_ >= record))
        Fail("the entry for " + describe() + " is out of order");
      if (order == 0 && tag_.HoldsEachKeyOnce())
        Fail("records " + std::to_string(previousRecord_) + " and " + std::to_string(record) +
             " have the same key in a unique tag");
    }
    previous_.assign(key.begin(), key.end());
    previousRecord_ = record;
  }

  void CompareWithExpected(std::span<const std::byte> key, std::uint32_t record) {
    if (next_ == order_.size())
      Fail("the entry for " + Describe(key, record) + " is not expected");
    // Both sides are in index order, so the first difference tells which side lacks an entry. If
    // ('B', record 4) is wanted, meeting ('B', record 2) means a surplus entry in the tree, and
    // meeting ('B', record 7) means that record 4 has none.
    const std::size_t want = order_[next_];
    const int order = CompareIndexKeys(tag_.keyType, key, expected_.Key(want));
    if (order == 0 && record == expected_.Record(want)) {
      ++next_;
      return;
    }
    if (order < 0 || (order == 0 && record < expected_.Record(want)))
      Fail("the entry for " + Describe(key, record) + " is not expected");
    Fail(Describe(expected_.Key(want), expected_.Record(want)) + " has no entry");
  }

  // The largest size_t value; CheckSubtree stops at kMaxDepth, so it cannot be a real depth.
  static constexpr std::size_t kNoDepth = ~std::size_t{0};

  File& file_;
  const MdxTag& tag_;
  NodeGeometry geometry_;
  std::uint16_t blockPages_;
  std::uint32_t pageCount_;
  std::vector<bool> visited_;
  const MdxEntryList& expected_;
  std::vector<std::size_t> order_;  // expected entries in index order
  std::size_t next_ = 0;            // the next of order_ the walk must meet
  std::uint32_t recordCount_;
  std::size_t leafDepth_ = kNoDepth;
  bool comparing_ = false;  // the second walk, against the expected entries
  std::vector<std::byte> previous_;
  std::uint32_t previousRecord_ = 0;
};

}  // namespace

MdxFile::MdxFile(File& file) : file_(file) {
  const std::uint64_t size = file.Size();
  if (size < kHeaderBytes)
    throw Corrupt(file.Path(), "it holds " + std::to_string(size) +
                                   " bytes, too few for the header of an index");
  std::vector<std::byte> header(kHeaderBytes);
  file.ReadAt(0, header);

  const auto version = static_cast<std::uint8_t>(header[header::kVersion]);
  if (version != static_cast<std::uint8_t>(MdxVersion::kDbase4) &&
      version != static_cast<std::uint8_t>(MdxVersion::kLevel7))
    throw Corrupt(file.Path(), "its version byte is " + std::to_string(version) +
                                   ", not that of a production index (2 or 3)");
  version_ = static_cast<MdxVersion>(version);
  tableName_ = LoadText(header, header::kTableName, header::kTableNameLength);
  languageDriver_ = static_cast<std::uint8_t>(header[header::kLanguageDriver]);

  blockPages_ = LittleEndian16(header, header::kBlockPages);
  const std::uint16_t blockBytes = LittleEndian16(header, header::kBlockBytes);
  if (blockPages_ == 0 || blockPages_ > kMaxBlockPages || blockBytes != blockPages_ * kPageSize)
    throw Corrupt(file.Path(), "its blocks of " + std::to_string(blockPages_) + " pages and " +
                                   std::to_string(blockBytes) + " bytes do not agree");

  const auto entryLength = static_cast<std::uint8_t>(header[header::kTagEntryLength]);
  if (entryLength != header::kTagEntrySize)
    throw MdxUnsupportedError("The index file " + file.Path().string() +
                              " has tag table entries of " + std::to_string(entryLength) +
                              " bytes; only 32 are supported");

  pageCount_ = LittleEndian32(header, header::kPageCount);
  // The product is taken in 64 bits, where a large page count cannot wrap round to a small size. A
  // file longer than its count is accepted; a shorter one is not.
  if (pageCount_ < kHeaderPages || std::uint64_t{pageCount_} * kPageSize > size)
    throw Corrupt(file.Path(), "its header counts " + std::to_string(pageCount_) +
                                   " pages, but the file holds " +
                                   std::to_string(size / kPageSize));
  freeListHead_ = LittleEndian32(header, header::kFreeListHead);
  freeBlocks_ = LittleEndian32(header, header::kFreeBlocks);
  // Zero stands for an empty free list, so it is exempt from the page check.
  if (freeListHead_ != 0 && !IsBlockPage(freeListHead_, blockPages_, pageCount_))
    throw Corrupt(file.Path(), "its free list starts at page " + std::to_string(freeListHead_) +
                                   ", outside the file");

  // The tags come last because ReadTag uses version_, blockPages_ and pageCount_, which must be
  // set and checked by then.
  const std::uint16_t tagsInUse = LittleEndian16(header, header::kTagsInUse);
  if (tagsInUse > kMaxTags)
    throw Corrupt(file.Path(), "its header counts " + std::to_string(tagsInUse) +
                                   " tags; an index holds at most " + std::to_string(kMaxTags));
  // Tags fill the first slots of the tag table; the slots after them may hold garbage.
  for (std::size_t slot = 0; slot < tagsInUse; ++slot)
    ReadTag(slot, header);
}

void MdxFile::ReadTag(std::size_t slot, std::span<const std::byte> header) {
  const std::span<const std::byte> entry =
      header.subspan(header::kTagTable + slot * header::kTagEntrySize, header::kTagEntrySize);
  MdxTag tag;
  tag.slot = slot;
  // One byte beyond the longest name is loaded, so that a name running over the limit shows up as
  // too long below.
  tag.name = LoadText(entry, entry::kName, kTagNameLength + 1);
  const std::string where = "tag table entry " + std::to_string(slot + 1) + ": ";
  // The character test works whether char is signed or not: bytes from 0x80 up are either negative
  // or above 0x7F, and fail both ways.
  if (tag.name.empty() || tag.name.size() > kTagNameLength ||
      !std::all_of(tag.name.begin(), tag.name.end(), [](char c) { return c > ' ' && c < 0x7F; }))
    throw Corrupt(file_.Path(), where + "the tag name is not readable");
  tag.headerPage = LittleEndian32(entry, entry::kHeaderPage);
  if (!IsBlockPage(tag.headerPage, blockPages_, pageCount_))
    throw Corrupt(file_.Path(), where + "the header of tag " + tag.name + " is at page " +
                                    std::to_string(tag.headerPage) + ", outside the file");

  std::vector<std::byte> block(std::size_t{blockPages_} * kPageSize);
  file_.ReadAt(std::uint64_t{tag.headerPage} * kPageSize, block);
  const std::string inTag = "tag " + tag.name + ": ";

  tag.keyTypeLetter = static_cast<char>(block[tag::kKeyType]);
  if (tag.keyTypeLetter != static_cast<char>(entry[entry::kKeyType]))
    throw Corrupt(file_.Path(),
                  inTag + "the tag table and the tag header give different key types");
  tag.keyLength = LittleEndian16(block, tag::kKeyLength);
  tag.itemLength = LittleEndian16(block, tag::kItemLength);
  tag.maxKeys = LittleEndian16(block, tag::kMaxKeys);
  // An entry needs 4 bytes besides its key, so a key of 10 bytes calls for entries of at least 14.
  // A full node, with its leading part and trailer, must also fit in one block.
  if (tag.keyLength == 0 || tag.itemLength < tag.keyLength + 4 || tag.maxKeys == 0 ||
      node::kEntries + std::size_t{tag.maxKeys} * tag.itemLength + node::kTrailer > block.size())
    throw Corrupt(file_.Path(), inTag + "keys of " + std::to_string(tag.keyLength) +
                                    " bytes in entries of " + std::to_string(tag.itemLength) +
                                    ", " + std::to_string(tag.maxKeys) +
                                    " to a node, do not fit its blocks");
  tag.rootPage = LittleEndian32(block, tag::kRootPage);
  if (!IsBlockPage(tag.rootPage, blockPages_, pageCount_))
    throw Corrupt(file_.Path(), inTag + "the root is at page " + std::to_string(tag.rootPage) +
                                    ", outside the file");
  tag.firstLeafPage = LittleEndian32(block, tag::kFirstLeaf);
  tag.lastLeafPage = LittleEndian32(block, tag::kLastLeaf);

  const auto format = static_cast<std::uint8_t>(block[tag::kKeyFormat]);
  const auto uniqueByte = static_cast<std::uint8_t>(block[tag::kUniqueFlag]);
  tag.descending = (format & tag::kDescending) != 0;
  // The two versions mark uniqueness differently. At level 7 a distinct tag is also the primary
  // one and is not counted as unique; otherwise a primary tag is a unique one that carries an
  // extra mark byte.
  if (version_ == MdxVersion::kLevel7) {
    tag.distinct = (format & tag::kDistinct) != 0 || uniqueByte == tag::kDistinctByte;
    tag.unique = !tag.distinct && ((format & tag::kUnique) != 0 || uniqueByte != 0);
    tag.primary = tag.distinct;
  } else {
    tag.unique = (format & tag::kUnique) != 0 || uniqueByte != 0;
    tag.primary =
        tag.unique && static_cast<std::uint8_t>(block[tag::kPrimaryMark]) == tag::kPrimaryMarkByte;
  }
  tag.expression = LoadText(block, tag::kExpression, kExpressionLength);
  if (block[tag::kHasFilter] != std::byte{0}) {
    // The question mark stands for a filter whose text cannot be had, because the block is too
    // short or the text is empty. A tag flagged as filtered thus never has an empty filter.
    tag.filter = block.size() >= tag::kBytesRead ? LoadText(block, tag::kFilter, kExpressionLength)
                                                 : std::string("?");
    if (tag.filter.empty())
      tag.filter = "?";
  }

  // An unknown key type or a wrong key length is noted in the tag instead of thrown, so one such
  // tag does not stop the file from opening.
  switch (tag.keyTypeLetter) {
    case 'C':
      tag.keyType = IndexKeyType::kCharacter;
      break;
    case 'N':
      tag.keyType = IndexKeyType::kNumeric;
      if (tag.keyLength != kNumericKeyLength)
        tag.unsupported = "a numeric key of " + std::to_string(tag.keyLength) + " bytes";
      break;
    case 'D':
      tag.keyType = IndexKeyType::kDate;
      if (tag.keyLength != kDateKeyLength)
        tag.unsupported = "a date key of " + std::to_string(tag.keyLength) + " bytes";
      break;
    default:
      tag.unsupported = "keys of type '" + std::string(1, tag.keyTypeLetter) + "'";
      break;
  }
  // An earlier reason is kept. Descending order rules out searching because Seek and CheckEntry
  // both assume ascending keys.
  if (tag.descending && tag.unsupported.empty())
    tag.unsupported = "a descending order";
  tags_.push_back(std::move(tag));
}

const MdxTag* MdxFile::FindTag(std::string_view name) const {
  const auto found = std::find_if(tags_.begin(), tags_.end(), [&](const MdxTag& tag) {
    return EqualIgnoringCase(tag.name, name);
  });
  // The pointer leads into tags_ and is good only as long as that vector is; null means no tag has
  // the name.
  return found == tags_.end() ? nullptr : &*found;
}

void MdxFile::Walk(const MdxTag& tag, const EntryVisitor& visit) {
  TagCursor cursor(file_, tag, blockPages_, pageCount_);
  for (bool more = cursor.First(); more; more = cursor.Next())
    visit(cursor.Key(), cursor.Record());
}

std::vector<std::uint32_t> MdxFile::FindRecords(const MdxTag& tag, std::span<const std::byte> key) {
  RequireSearchable(tag);
  std::vector<std::uint32_t> records;
  TagCursor cursor(file_, tag, blockPages_, pageCount_);
  // Seek lands on the first of several equal keys, and Next carries the loop across leaves until
  // the key changes. No match gives an empty list.
  for (bool more = cursor.Seek(key); more && CompareIndexKeys(tag.keyType, cursor.Key(), key) == 0;
       more = cursor.Next())
    records.push_back(cursor.Record());
  return records;
}

void MdxFile::Check(const MdxTag& tag, const MdxEntryList& expected, std::uint32_t recordCount) {
  RequireSearchable(tag);
  // A wrong length is the caller's mistake, not damage in the file, and must be caught before
  // TagChecker compares the expected keys with those of the tree.
  if (expected.KeyLength() != tag.keyLength)
    throw std::invalid_argument("Expected entries with keys of another length than the tag's");
  TagChecker(file_, tag, blockPages_, pageCount_, expected, recordCount).Run();
}

}  // namespace engine
