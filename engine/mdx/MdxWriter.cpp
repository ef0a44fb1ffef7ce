#include "mdx/MdxWriter.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <stdexcept>

#include "common/AsciiText.h"
#include "mdx/MdxEntrySorter.h"
#include "mdx/MdxErrors.h"
#include "mdx/MdxLayout.h"
#include "mdx/MdxNode.h"
#include "mdx/MdxSortKey.h"
#include "mdx/MdxTreeBuilder.h"
#include "storage/FlushCadence.h"

namespace engine {

using namespace mdx;

namespace {

constexpr std::size_t kWriteBuffer = std::size_t{1} << 20;
constexpr std::size_t kBlockBytes = std::size_t{kWrittenBlockPages} * kPageSize;

std::string UpperCase(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), UpperAscii);
  return text;
}

void CheckDefinitions(std::vector<MdxTagDefinition>& tags, MdxVersion version) {
  if (tags.empty() || tags.size() > kMaxTags)
    throw MdxRequestError("An index holds 1 to " + std::to_string(kMaxTags) + " tags, not " +
                          std::to_string(tags.size()));
  std::size_t primaries = 0;
  for (std::size_t i = 0; i < tags.size(); ++i) {
    MdxTagDefinition& tag = tags[i];
    tag.name = UpperCase(tag.name);
    if (tag.name.empty() || tag.name.size() > kTagNameLength ||
        !std::all_of(tag.name.begin(), tag.name.end(), IsTagNameCharacter))
      throw MdxRequestError("'" + tag.name +
                            "' cannot name an index tag: a tag name has 1 to 10 letters, digits "
                            "or underscores");
    for (std::size_t j = 0; j < i; ++j) {
      if (tags[j].name == tag.name)
        throw MdxRequestError("The index tag name " + tag.name + " is already taken");
    }
    if (tag.expression.empty() || tag.expression.size() >= kExpressionLength)
      throw MdxRequestError("The key expression of index tag " + tag.name +
                            " must have 1 to 219 characters");
    const bool lengthFits = tag.keyType == IndexKeyType::kNumeric
                                ? tag.keyLength == kNumericKeyLength
                            : tag.keyType == IndexKeyType::kDate
                                ? tag.keyLength == kDateKeyLength
                                : tag.keyLength >= 1 && tag.keyLength <= kMaxCharacterKeyLength;
    if (!lengthFits)
      throw MdxRequestError("Index tag " + tag.name + " cannot have keys of " +
                            std::to_string(tag.keyLength) + " bytes");
    if (tag.primary && ++primaries > 1)
      throw MdxRequestError("An index can have only one primary tag");
    if (tag.distinct && !tag.primary && version != MdxVersion::kLevel7)
      throw MdxRequestError("Index tag " + tag.name +
                            " cannot be distinct: only a level 7 index has distinct tags");
  }
}

// Fills in the tag table's binary search tree of tag names: tag 1 is the root, each further tag
// hangs below it by name. Threads hold 1-based slot numbers, 0 for none.
void StoreTagThreads(std::span<std::byte> header, const std::vector<MdxTagDefinition>& tags) {
  const auto entryAt = [&](std::size_t slot) {
    return header.subspan(header::kTagTable + slot * header::kTagEntrySize, header::kTagEntrySize);
  };
  for (std::size_t slot = 1; slot < tags.size(); ++slot) {
    std::size_t at = 0;
    while (true) {
      const std::size_t thread =
          tags[slot].name < tags[at].name ? entry::kLessThread : entry::kGreaterThread;
      const auto child = static_cast<std::uint8_t>(entryAt(at)[thread]);
      if (child == 0) {
        entryAt(at)[thread] = static_cast<std::byte>(slot + 1);
        entryAt(slot)[entry::kParentThread] = static_cast<std::byte>(at + 1);
        break;
      }
      at = child - 1;
    }
  }
}

}  // namespace

class MdxWriter::Impl final : public BlockSink {
 public:
  Impl(FileSystem& fileSystem, std::filesystem::path outputPath, File* givenOutput,
       std::filesystem::path scratchPath, MdxWriteOptions options,
       std::vector<MdxTagDefinition> tags)
      : fileSystem_(fileSystem),
        outputPath_(std::move(outputPath)),
        givenOutput_(givenOutput),
        options_(std::move(options)),
        tags_(std::move(tags)),
        scratch_(fileSystem, std::move(scratchPath)) {
    CheckDefinitions(tags_, options_.version);
    budget_ = options_.memoryBudget / tags_.size();
    for (const MdxTagDefinition& tag : tags_) {
      const std::uint16_t itemLength = ItemLengthFor(tag.keyLength);
      geometries_.push_back(NodeGeometry{kBlockBytes, tag.keyLength, itemLength,
                                         MaxKeysFor(kBlockBytes, itemLength)});
    }
    results_.resize(tags_.size());
    sorters_.resize(tags_.size());
    if (givenOutput_ != nullptr && tags_.front().expectedEntries > 0)
      StartStream();
    for (std::size_t t = stream_ ? 1 : 0; t < tags_.size(); ++t)
      sorters_[t] = SorterFor(tags_[t]);
  }

  ~Impl() override { DiscardOutput(); }

  void Add(std::size_t tag, std::span<const std::byte> key, std::uint32_t record) {
    CheckEntry(tag, key.size(), record);
    if (tag == 0 && stream_) {
      ToSortKey(tags_[0].keyType, key, streamKey_);
      Stream(record, {});
      return;
    }
    sorters_[tag]->Add(key, record);
  }

  void AddRecord(std::size_t tag, const IndexKeyDefinition& key, std::span<const std::byte> record,
                 std::uint32_t recordNumber) {
    CheckEntry(tag, key.KeyLength(), recordNumber);
    if (key.Type() != tags_[tag].keyType)
      throw std::invalid_argument("An index key of another type than its tag's");
    if (tag == 0 && stream_) {
      key.EncodeBothForms(record, streamStoredKey_, streamKey_);
      Stream(recordNumber, streamStoredKey_);
      return;
    }
    EntrySorter& sorter = *sorters_[tag];
    key.EncodeSortKey(record, sorter.NextSortKey());
    sorter.Commit(recordNumber);
  }

  std::size_t AddRecords(std::size_t tag, const IndexKeyDefinition& key,
                         std::span<const std::byte> records, std::size_t recordLength,
                         std::uint32_t firstRecordNumber) {
    CheckEntry(tag, key.KeyLength(), firstRecordNumber);
    if (key.Type() != tags_[tag].keyType)
      throw std::invalid_argument("An index key of another type than its tag's");
    const std::size_t count = recordLength == 0 ? 0 : records.size() / recordLength;
    for (std::size_t i = 0; i < count; ++i) {
      const std::span<const std::byte> record = records.subspan(i * recordLength, recordLength);
      const auto recordNumber = static_cast<std::uint32_t>(firstRecordNumber + i);
      // The stream stops at the first entry out of order: the sorter takes the ones after it.
      const bool streams = tag == 0 && stream_;
      try {
        if (streams)
          key.EncodeBothForms(record, streamStoredKey_, streamKey_);
        else
          key.EncodeSortKey(record, sorters_[tag]->NextSortKey());
      } catch (const IndexKeyError&) {
        return i;
      }
      if (streams)
        Stream(recordNumber, streamStoredKey_);
      else
        sorters_[tag]->Commit(recordNumber);
    }
    return count;
  }

  void Finish() {
    try {
      WriteAll();
    } catch (...) {
      DiscardOutput();
      throw;
    }
  }

  std::uint32_t Emit(std::span<const std::byte> block) override {
    if (nextPage_ > std::numeric_limits<std::uint32_t>::max() - kWrittenBlockPages)
      throw MdxRequestError("The index " + outputPath_.string() +
                            " would grow past the largest size an index can have");
    if (buffer_.size() + block.size() > kWriteBuffer)
      Flush();
    buffer_.insert(buffer_.end(), block.begin(), block.end());
    const std::uint32_t page = nextPage_;
    nextPage_ += kWrittenBlockPages;
    return page;
  }

 private:
  struct TagResult {
    std::uint32_t headerPage = 0;
    std::uint32_t rootPage = 0;
    std::uint32_t firstLeafPage = 0;
    std::uint32_t lastLeafPage = 0;
    std::uint64_t nodes = 0;
    std::uint64_t entries = 0;
  };

  void CheckEntry(std::size_t tag, std::size_t keyLength, std::uint32_t record) const {
    if (finished_)
      throw std::logic_error("An index entry added after the index was written");
    if (tag >= tags_.size() || keyLength != tags_[tag].keyLength || record == 0)
      throw std::invalid_argument("An index entry for no tag, of the wrong key length or record 0");
  }

  void WriteAll() {
    if (finished_)
      throw std::logic_error("An index written twice");
    if (givenOutput_ != nullptr) {
      UseOutput(*givenOutput_);
    } else {
      ownedOutput_ = fileSystem_.Open(outputPath_, OpenMode::kCreateNew);
      UseOutput(*ownedOutput_);
      created_ = true;
    }
    buffer_.reserve(kWriteBuffer);
    if (stream_ && stream_->Added() != stream_->Planned())
      StopStream();
    const std::vector<std::byte> emptyBlock(kBlockBytes);
    for (std::size_t t = 0; t < tags_.size(); ++t) {
      if (t == 0 && stream_) {
        FinishStream();
        continue;
      }
      results_[t].headerPage = Emit(emptyBlock);  // filled in at the end
      WriteTree(t);
    }
    Flush();
    // A tree begun as a stream and then sorted may have left blocks past the end.
    if (streamStopped_)
      output_->Truncate(std::uint64_t{nextPage_} * kPageSize);

    std::vector<std::byte> header(kHeaderBytes);
    FillHeader(header);
    output_->WriteAt(0, header);
    std::vector<std::byte> tagHeader(kBlockBytes);
    for (std::size_t t = 0; t < tags_.size(); ++t) {
      FillTagHeader(t, tagHeader);
      output_->WriteAt(std::uint64_t{results_[t].headerPage} * kPageSize, tagHeader);
    }
    if (ownedOutput_)
      output_->Sync();
    output_ = nullptr;
    flushes_.reset();
    ownedOutput_.reset();
    finished_ = true;
  }

  std::unique_ptr<EntrySorter> SorterFor(const MdxTagDefinition& tag) {
    return std::make_unique<EntrySorter>(tag.keyType, tag.keyLength, budget_, tag.expectedEntries,
                                         scratch_);
  }

  // The first tag's tree is built as its entries come, for as long as they come in index order
  // (the records of a table numbered by its first field do): its nodes go to the file at once and
  // no sorting memory is touched. The tree is planned for the expected entries, so this needs
  // their count, and a file of the caller's, in which it can start at once.
  void StartStream() {
    UseOutput(*givenOutput_);
    buffer_.reserve(kWriteBuffer);
    results_[0].headerPage = Emit(std::vector<std::byte>(kBlockBytes));  // filled in at the end
    const MdxTagDefinition& tag = tags_[0];
    stream_ =
        std::make_unique<TreeBuilder>(tag.keyType, geometries_[0], tag.expectedEntries, *this);
    streamKey_.resize(tag.keyLength);
    lastStreamKey_.resize(tag.keyLength);
    streamStoredKey_.resize(tag.keyLength);
  }

  // Takes the entry whose sort key is in streamKey_: into the tree when its key is greater than
  // the one before and the tree has room for it, else to the sorter that takes over. storedKey is
  // the key as the index stores it, when the caller made it so (else the tree makes it from the
  // sort key, which gives a numeric key this engine's digit count).
  void Stream(std::uint32_t record, std::span<const std::byte> storedKey) {
    const bool inOrder =
        stream_->Added() < stream_->Planned() &&
        (stream_->Added() == 0 ||
         CompareBytes(lastStreamKey_.data(), streamKey_.data(), streamKey_.size()) < 0);
    if (!inOrder) {
      StopStream();
      const std::span<std::byte> sortKey = sorters_[0]->NextSortKey();
      std::copy(streamKey_.begin(), streamKey_.end(), sortKey.begin());
      sorters_[0]->Commit(record);
      return;
    }
    if (storedKey.empty())
      stream_->Add(streamKey_, record);
    else
      stream_->AddKey(storedKey, record);
    std::swap(streamKey_, lastStreamKey_);
  }

  // Entries out of order, a repeated key (which a sorted build refuses or drops), or a count other
  // than planned: the entries the tree holds so far, read back from its leaves, go to a sorter,
  // and the tag is written from its header page again once every entry is in.
  void StopStream() {
    sorters_[0] = SorterFor(tags_[0]);
    EntrySorter& sorter = *sorters_[0];
    const NodeGeometry& geometry = geometries_[0];
    Flush();
    std::vector<std::byte> block(kBlockBytes);
    for (std::uint32_t page = results_[0].headerPage + kWrittenBlockPages; page < nextPage_;
         page += kWrittenBlockPages) {
      output_->ReadAt(std::uint64_t{page} * kPageSize, block);
      const NodeView node(block, geometry);
      if (node.IsLeaf()) {
        for (std::uint32_t i = 0; i < node.Count(); ++i)
          sorter.Add(node.Key(i), node.Pointer(i));
      }
    }
    std::copy(stream_->OpenLeaf().begin(), stream_->OpenLeaf().end(), block.begin());
    const NodeView open(block, geometry);
    for (std::uint32_t i = 0; i < stream_->OpenLeafCount(); ++i)
      sorter.Add(open.Key(i), open.Pointer(i));
    stream_.reset();
    streamStopped_ = true;
    nextPage_ = results_[0].headerPage;
    bufferStartPage_ = nextPage_;
  }

  void FinishStream() {
    stream_->Finish();
    TagResult& result = results_[0];
    result.rootPage = stream_->RootPage();
    result.firstLeafPage = stream_->FirstLeafPage();
    result.lastLeafPage = stream_->LastLeafPage();
    result.nodes = stream_->NodeCount();
    result.entries = stream_->Added();
    stream_.reset();
  }

  void WriteTree(std::size_t t) {
    const MdxTagDefinition& tag = tags_[t];
    sorters_[t]->Finish();
    if (tag.unique && !tag.primary && !tag.distinct)
      KeepFirstOfEachKey(t);
    EntrySorter& sorter = *sorters_[t];
    TreeBuilder tree(tag.keyType, geometries_[t], sorter.Count(), *this);
    PlantEntries(tag, sorter, tree);
    tree.Finish();
    TagResult& result = results_[t];
    result.rootPage = tree.RootPage();
    result.firstLeafPage = tree.FirstLeafPage();
    result.lastLeafPage = tree.LastLeafPage();
    result.nodes = tree.NodeCount();
    result.entries = sorter.Count();
    sorters_[t].reset();  // its memory goes back before the next tag sorts
  }

  // The tree is planned from its entry count, known only once the repeats are gone: the first entry
  // of each key passes to a sorter of its own, which takes entries that arrive in order as they
  // are.
  void KeepFirstOfEachKey(std::size_t t) {
    const MdxTagDefinition& tag = tags_[t];
    auto firsts = std::make_unique<EntrySorter>(tag.keyType, tag.keyLength, budget_, 0, scratch_);
    EntrySorter::SortedEntry entry;
    while (sorters_[t]->Next(entry)) {
      if (entry.sameKey)
        continue;
      const std::span<std::byte> sortKey = firsts->NextSortKey();
      std::copy(entry.sortKey.begin(), entry.sortKey.end(), sortKey.begin());
      firsts->Commit(entry.record);
    }
    firsts->Finish();
    sorters_[t] = std::move(firsts);
  }

  // Puts the sorted entries of a tag into its tree, refusing a key held twice where the tag
  // allows each key once (a dBASE unique tag has lost its repeats before).
  static void PlantEntries(const MdxTagDefinition& tag, EntrySorter& sorter, TreeBuilder& tree) {
    const bool refuseDuplicates = tag.primary || tag.distinct;
    std::uint32_t previousRecord = 0;
    EntrySorter::SortedEntry entry;
    while (sorter.Next(entry)) {
      if (entry.sameKey && refuseDuplicates)
        throw DuplicateKeyError(tag.name, SortKeyText(tag.keyType, entry.sortKey), previousRecord,
                                entry.record);
      previousRecord = entry.record;
      tree.Add(entry.sortKey, entry.record);
    }
  }

  static std::string SortKeyText(IndexKeyType type, std::span<const std::byte> sortKey) {
    std::vector<std::byte> key(sortKey.size());
    FromSortKey(type, sortKey, key);
    return IndexKeyText(type, key);
  }

  void UseOutput(File& output) {
    output_ = &output;
    flushes_.emplace(output);
  }

  void Flush() {
    if (!buffer_.empty()) {
      output_->WriteAt(std::uint64_t{bufferStartPage_} * kPageSize, buffer_);
      flushes_->Written(buffer_.size());
    }
    buffer_.clear();
    bufferStartPage_ = nextPage_;
  }

  void FillHeader(std::span<std::byte> header) const {
    header[header::kVersion] = static_cast<std::byte>(options_.version);
    StoreDate(header, header::kCreated, options_.date);
    std::string tableName = UpperCase(options_.tableName);
    tableName.resize(std::min(tableName.size(), header::kTableNameLength));
    StoreText(header, header::kTableName, tableName);
    PutLittleEndian16(header, header::kBlockPages, kWrittenBlockPages);
    PutLittleEndian16(header, header::kBlockBytes, static_cast<std::uint16_t>(kBlockBytes));
    header[header::kProduction] = std::byte{1};
    header[header::kTagSlots] = std::byte{header::kTagSlotCount};
    header[header::kTagEntryLength] = std::byte{header::kTagEntrySize};
    PutLittleEndian16(header, header::kTagsInUse, static_cast<std::uint16_t>(tags_.size()));
    header[header::kLanguageDriver] = std::byte{options_.languageDriver};
    PutLittleEndian32(header, header::kPageCount, nextPage_);
    StoreDate(header, header::kUpdated, options_.date);
    header[header::kMarker529] = std::byte{1};
    for (std::size_t t = 0; t < tags_.size(); ++t) {
      const auto entry =
          header.subspan(header::kTagTable + t * header::kTagEntrySize, header::kTagEntrySize);
      PutLittleEndian32(entry, entry::kHeaderPage, results_[t].headerPage);
      StoreText(entry, entry::kName, tags_[t].name);
      entry[entry::kKeyFormat] = std::byte{entry::kFieldKey};
      entry[entry::kReserved19] = std::byte{0x02};
      entry[entry::kKeyType] = static_cast<std::byte>(tags_[t].keyType);
    }
    StoreTagThreads(header, tags_);
  }

  void FillTagHeader(std::size_t t, std::span<std::byte> block) const {
    const MdxTagDefinition& tag = tags_[t];
    const TagResult& result = results_[t];
    const NodeGeometry& geometry = geometries_[t];
    std::fill(block.begin(), block.end(), std::byte{0});
    PutLittleEndian32(block, tag::kRootPage, result.rootPage);
    PutLittleEndian32(block, tag::kPagesUsed,
                      static_cast<std::uint32_t>(result.nodes * kWrittenBlockPages));
    // How a level 7 index marks its primary tag is not confirmed by any published source: we
    // write it as a distinct tag (key format 0x20 | 0x40, unique byte 0x21), as an independent
    // engine does. dBASE III+ and IV/5 have no primary index, so there it is a unique tag that
    // bears this engine's mark.
    const bool level7 = options_.version == MdxVersion::kLevel7;
    const bool distinct = level7 && (tag.primary || tag.distinct);
    const bool unique = !distinct && (tag.unique || tag.primary);
    std::uint8_t format = tag::kFieldKey;
    if (distinct)
      format |= tag::kDistinct | tag::kUnique;
    if (unique)
      format |= tag::kUnique;
    block[tag::kKeyFormat] = std::byte{format};
    block[tag::kKeyType] = static_cast<std::byte>(tag.keyType);
    block[tag::kLanguageDriver] = std::byte{options_.languageDriver};
    PutLittleEndian16(block, tag::kKeyLength, tag.keyLength);
    PutLittleEndian16(block, tag::kMaxKeys, static_cast<std::uint16_t>(geometry.maxKeys));
    PutLittleEndian16(block, tag::kSecondaryType, tag.keyType == IndexKeyType::kDate ? 1 : 0);
    PutLittleEndian16(block, tag::kItemLength, static_cast<std::uint16_t>(geometry.itemLength));
    block[tag::kVersion20] = std::byte{0x02};
    block[tag::kUniqueFlag] =
        std::byte{distinct ? tag::kDistinctByte : (unique ? tag::kUniqueByte : std::uint8_t{0})};
    if (tag.primary && !level7)
      block[tag::kPrimaryMark] = std::byte{tag::kPrimaryMarkByte};
    StoreText(block, tag::kExpression, UpperCase(tag.expression));
    block[tag::kHasKeys] = std::byte{result.entries > 0 ? std::uint8_t{1} : std::uint8_t{0}};
    PutLittleEndian32(block, tag::kFirstLeaf, result.firstLeafPage);
    PutLittleEndian32(block, tag::kLastLeaf, result.lastLeafPage);
    StoreDate(block, tag::kDate, options_.date);
    block[tag::kSingleField] = std::byte{tag.singleField ? std::uint8_t{1} : std::uint8_t{0}};
  }

  void DiscardOutput() {
    output_ = nullptr;
    flushes_.reset();
    ownedOutput_.reset();
    if (!created_ || finished_)
      return;
    created_ = false;
    try {
      fileSystem_.Remove(outputPath_);
    } catch (const FileError&) {
      // The caller's own failure is what matters; an unfinished file it never moves into place.
    }
  }

  FileSystem& fileSystem_;
  std::filesystem::path outputPath_;
  File* givenOutput_;  // the caller's file, or nullptr when the writer makes its own
  MdxWriteOptions options_;
  std::vector<MdxTagDefinition> tags_;
  std::vector<NodeGeometry> geometries_;
  std::size_t budget_ = 0;                             // sorting memory of one tag
  ScratchFile scratch_;                                // before the sorters, which append to it
  std::vector<std::unique_ptr<EntrySorter>> sorters_;  // the first is none while it streams
  std::vector<TagResult> results_;
  std::unique_ptr<TreeBuilder> stream_;  // the first tag's tree, while its entries come in order
  std::vector<std::byte> streamKey_;     // the sort key of the entry being added
  std::vector<std::byte> lastStreamKey_;
  std::vector<std::byte> streamStoredKey_;  // the stored form of the entry being added
  bool streamStopped_ = false;

  std::unique_ptr<File> ownedOutput_;
  File* output_ = nullptr;
  std::optional<FlushCadence> flushes_;  // of output_
  bool created_ = false;
  bool finished_ = false;
  std::vector<std::byte> buffer_;
  std::uint32_t bufferStartPage_ = kHeaderPages;
  std::uint32_t nextPage_ = kHeaderPages;
};

MdxWriter::MdxWriter(FileSystem& fileSystem, std::filesystem::path outputPath,
                     MdxWriteOptions options, std::vector<MdxTagDefinition> tags)
    : impl_(std::make_unique<Impl>(fileSystem, outputPath, nullptr, ScratchPathFor(outputPath),
                                   std::move(options), std::move(tags))) {}

MdxWriter::MdxWriter(FileSystem& fileSystem, File& output, std::filesystem::path scratchPath,
                     MdxWriteOptions options, std::vector<MdxTagDefinition> tags)
    : impl_(std::make_unique<Impl>(fileSystem, output.Path(), &output, std::move(scratchPath),
                                   std::move(options), std::move(tags))) {}

MdxWriter::~MdxWriter() = default;

void MdxWriter::Add(std::size_t tag, std::span<const std::byte> key, std::uint32_t record) {
  impl_->Add(tag, key, record);
}

void MdxWriter::AddRecord(std::size_t tag, const IndexKeyDefinition& key,
                          std::span<const std::byte> record, std::uint32_t recordNumber) {
  impl_->AddRecord(tag, key, record, recordNumber);
}

std::size_t MdxWriter::AddRecords(std::size_t tag, const IndexKeyDefinition& key,
                                  std::span<const std::byte> records, std::size_t recordLength,
                                  std::uint32_t firstRecordNumber) {
  return impl_->AddRecords(tag, key, records, recordLength, firstRecordNumber);
}

void MdxWriter::Finish() {
  impl_->Finish();
}

std::filesystem::path MdxWriter::ScratchPathFor(const std::filesystem::path& outputPath) {
  std::filesystem::path scratch = outputPath;
  scratch += ".sort";
  return scratch;
}

}  // namespace engine
