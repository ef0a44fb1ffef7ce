#include "mdx/MdxWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "mdx/MdxErrors.h"
#include "mdx/MdxFile.h"
#include "support/MdxTestSupport.h"

namespace {

using engine::FileSystem;
using engine::IndexKeyType;
using engine::MdxFile;
using engine::MdxTagDefinition;
using engine::MdxWriter;
using engine::OpenMode;
using zipfixtest::CharacterKey;
using zipfixtest::DateKey;
using zipfixtest::Entry;
using zipfixtest::NumericKey;
using zipfixtest::PrimaryTagOf;
using zipfixtest::TagOf;
using zipfixtest::TestFolder;

std::uint32_t Load32(const std::vector<std::byte>& bytes, std::size_t at) {
  std::uint32_t value = 0;
  std::memcpy(&value, bytes.data() + at, 4);
  return value;
}

std::uint8_t At(const std::vector<std::byte>& bytes, std::size_t at) {
  return static_cast<std::uint8_t>(bytes[at]);
}

// Visits every node of a tag's tree in the raw file: (page, entry count, is leaf).
void VisitNodes(const std::vector<std::byte>& bytes, std::uint32_t page, std::size_t itemLength,
                const std::function<void(std::uint32_t, std::uint32_t, bool)>& visit) {
  const std::size_t at = std::size_t{page} * 512;
  const std::uint32_t count = Load32(bytes, at);
  const std::uint32_t trailer = Load32(bytes, at + 8 + count * itemLength);
  visit(page, count, trailer == 0);
  if (trailer == 0)
    return;
  for (std::uint32_t i = 0; i < count; ++i)
    VisitNodes(bytes, Load32(bytes, at + 8 + i * itemLength), itemLength, visit);
  VisitNodes(bytes, trailer, itemLength, visit);
}

struct ZipTable {
  std::vector<Entry> zips, ids, dates;
};

// Records in a shuffled order: a C(5) zip code that repeats, a unique numeric id, a date.
ZipTable MakeZipTable(std::uint32_t records) {
  ZipTable table;
  std::mt19937 random(7);
  std::vector<std::uint32_t> order(records);
  std::iota(order.begin(), order.end(), 1u);
  std::shuffle(order.begin(), order.end(), random);
  for (std::uint32_t record : order) {
    char zip[8];
    std::snprintf(zip, sizeof zip, "%05u", (record * 7919u) % 2000u);
    table.zips.emplace_back(CharacterKey(zip, 5), record);
    table.ids.emplace_back(NumericKey(std::to_string(record * 3)), record);
    char date[16];
    std::snprintf(date, sizeof date, "%04u%02u%02u", 1990 + record % 30, 1 + record % 12,
                  1 + record % 28);
    table.dates.emplace_back(DateKey(record % 50 == 0 ? "        " : date), record);
  }
  return table;
}

TEST(MdxWriter, WritesTagsThatReadBackWithEveryEntry) {
  TestFolder folder;
  const auto path = folder / "ZIP.MDX";
  const ZipTable table = MakeZipTable(5000);
  MdxTagDefinition id = PrimaryTagOf("id", "ID", IndexKeyType::kNumeric, 12);
  zipfixtest::WriteIndex(path,
                         {TagOf("ZIP", "zip", IndexKeyType::kCharacter, 5), id,
                          TagOf("BORN", "BORN", IndexKeyType::kDate, 8)},
                         {table.zips, table.ids, table.dates}, zipfixtest::OptionsFor("zip"));

  const auto bytes = zipfixtest::ReadAll(path);
  auto file = FileSystem::System().Open(path, OpenMode::kReadOnly);
  MdxFile index(*file);
  EXPECT_EQ(index.Version(), engine::MdxVersion::kDbase4);
  EXPECT_EQ(index.TableName(), "ZIP");
  EXPECT_EQ(index.LanguageDriver(), 0x1B);
  EXPECT_EQ(std::uint64_t{index.PageCount()} * 512, bytes.size());
  EXPECT_EQ(index.FreeListHead(), 0u);
  EXPECT_EQ(At(bytes, 529), 1);
  EXPECT_EQ(At(bytes, 1), 126);  // created 2026-07-24, the year counted from 1900
  EXPECT_EQ(At(bytes, 44), 126);

  ASSERT_EQ(index.Tags().size(), 3u);
  const std::vector<Entry>* entries[] = {&table.zips, &table.ids, &table.dates};
  for (const engine::MdxTag& tag : index.Tags()) {
    SCOPED_TRACE(tag.name);
    const auto& expected = *entries[tag.slot];
    EXPECT_NO_THROW(index.Check(tag, zipfixtest::EntryListOf(expected, tag.keyLength), 5000));
    const std::size_t header = std::size_t{tag.headerPage} * 512;
    EXPECT_EQ(At(bytes, header + 8), tag.slot == 1 ? 0x50 : 0x10);  // field key, unique
    EXPECT_EQ(At(bytes, header + 23), tag.slot == 1 ? 1 : 0);
    EXPECT_EQ(At(bytes, header + 22), tag.slot == 1 ? 'P' : 0);  // the primary, to this engine
    EXPECT_EQ(At(bytes, header + 246), 1);                       // holds keys
    EXPECT_EQ(At(bytes, header + 480), 1);                       // one plain field
    EXPECT_EQ(At(bytes, header + 16), tag.keyType == IndexKeyType::kDate ? 1 : 0);
    // First and last leaf are the tree's leftmost and rightmost leaves.
    std::vector<std::uint32_t> leaves;
    VisitNodes(bytes, tag.rootPage, tag.itemLength,
               [&](std::uint32_t page, std::uint32_t, bool leaf) {
                 if (leaf)
                   leaves.push_back(page);
               });
    EXPECT_EQ(tag.firstLeafPage, leaves.front());
    EXPECT_EQ(tag.lastLeafPage, leaves.back());
  }
  EXPECT_EQ(index.Tags()[0].expression, "ZIP");
  EXPECT_TRUE(index.Tags()[1].unique && index.Tags()[1].primary);
  EXPECT_FALSE(index.Tags()[0].unique || index.Tags()[2].unique);

  // The tag table's name tree: ZIP at the root, ID below it on the left, BORN below ID.
  EXPECT_EQ(At(bytes, 544 + 16), 2);    // ZIP: less than
  EXPECT_EQ(At(bytes, 544 + 17), 0);    // ZIP: greater than
  EXPECT_EQ(At(bytes, 576 + 16), 3);    // ID: less than
  EXPECT_EQ(At(bytes, 576 + 18), 1);    // ID: parent
  EXPECT_EQ(At(bytes, 608 + 18), 2);    // BORN: parent
  EXPECT_EQ(At(bytes, 608 + 20), 'D');  // BORN: key type

  const auto zip = CharacterKey("00000", 5);
  std::vector<std::uint32_t> withZip;
  for (const Entry& entry : table.zips) {
    if (entry.first == zip)
      withZip.push_back(entry.second);
  }
  std::sort(withZip.begin(), withZip.end());
  EXPECT_EQ(index.FindRecords(index.Tags()[0], zip), withZip);
}

TEST(MdxWriter, TreesOfEverySizeAreFullAndBalanced) {
  // Keys of 100 bytes fit 9 to a node, so a few hundred entries make trees of 1 to 4 levels.
  for (std::uint32_t count : {0u, 1u, 9u, 10u, 19u, 90u, 91u, 99u, 100u, 101u, 181u, 1000u}) {
    SCOPED_TRACE(count);
    TestFolder folder;
    const auto path = folder / "T.MDX";
    std::vector<Entry> entries;
    for (std::uint32_t record = 1; record <= count; ++record)
      entries.emplace_back(CharacterKey(std::to_string(100000 + record), 100), record);
    zipfixtest::WriteIndex(path, {TagOf("T", "T", IndexKeyType::kCharacter, 100)}, {entries});

    const auto bytes = zipfixtest::ReadAll(path);
    auto file = FileSystem::System().Open(path, OpenMode::kReadOnly);
    MdxFile index(*file);
    const engine::MdxTag& tag = index.Tags()[0];
    EXPECT_NO_THROW(index.Check(tag, zipfixtest::EntryListOf(entries, 100), count));
    EXPECT_EQ(At(bytes, std::size_t{tag.headerPage} * 512 + 246), count > 0 ? 1 : 0);
    if (count == 0) {
      EXPECT_EQ(tag.rootPage, tag.headerPage + 2);  // an empty leaf right after the header
    }

    std::vector<std::uint32_t> leafCounts;
    VisitNodes(bytes, tag.rootPage, tag.itemLength,
               [&](std::uint32_t, std::uint32_t entryCount, bool leaf) {
                 if (leaf)
                   leafCounts.push_back(entryCount);
                 else
                   EXPECT_GE(entryCount, 1u) << "an interior node with a single child";
               });
    for (std::size_t i = 0; i + 1 < leafCounts.size(); ++i)
      EXPECT_EQ(leafCounts[i], 9u) << "leaf " << i << " is not full";
  }
}

TEST(MdxWriter, DuplicateKeysInAPrimaryTagAreRefusedAndNothingIsLeft) {
  TestFolder folder;
  const auto path = folder / "ZIP.MDX";
  std::vector<Entry> entries = {{NumericKey("94102"), 1},
                                {NumericKey("2134"), 7},
                                {NumericKey("12"), 2},
                                {NumericKey(" 02134.0"), 3}};
  try {
    zipfixtest::WriteIndex(path, {PrimaryTagOf("ID", "ID", IndexKeyType::kNumeric, 12)}, {entries});
    FAIL() << "no error";
  } catch (const engine::DuplicateKeyError& error) {
    EXPECT_EQ(error.Key(), "2134");
    EXPECT_EQ(error.FirstRecord(), 3u);
    EXPECT_EQ(error.SecondRecord(), 7u);
    EXPECT_EQ(error.Tag(), "ID");
    const std::string message = error.what();
    for (const char* part : {"'2134'", "3", "7", "ID"})
      EXPECT_NE(message.find(part), std::string::npos) << message;
  }
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_FALSE(std::filesystem::exists(MdxWriter::ScratchPathFor(path)));

  // The same keys in a tag that allows duplicates are kept, by record number; a dBASE unique tag
  // keeps the lowest record of each key and refuses nothing.
  zipfixtest::WriteIndex(path,
                         {TagOf("ID", "ID", IndexKeyType::kNumeric, 12),
                          TagOf("FIRSTS", "ID", IndexKeyType::kNumeric, 12, /*unique=*/true)},
                         {entries, entries});
  auto file = FileSystem::System().Open(path, OpenMode::kReadOnly);
  MdxFile index(*file);
  EXPECT_EQ(index.FindRecords(index.Tags()[0], NumericKey("2134")),
            (std::vector<std::uint32_t>{3, 7}));
  const engine::MdxTag& firsts = index.Tags()[1];
  EXPECT_TRUE(firsts.unique && !firsts.primary && firsts.KeepsFirstOfEachKey());
  EXPECT_NO_THROW(index.Check(
      firsts,
      zipfixtest::EntryListOf(
          {{NumericKey("94102"), 1}, {NumericKey("12"), 2}, {NumericKey("2134"), 3}}, 12),
      7));
}

TEST(MdxWriter, KeysBeyondTheMemoryBudgetAreSortedInRunsThroughAScratchFile) {
  TestFolder folder;
  const auto path = folder / "BIG.MDX";
  // 256 KB holds about 13,000 numeric entries, so 60,000 make five runs, merged two at a time.
  std::vector<Entry> entries;
  for (std::uint32_t record = 1; record <= 60000; ++record)
    entries.emplace_back(NumericKey(std::to_string((record * 48271ull) % 1000003)), record);
  std::shuffle(entries.begin(), entries.end(), std::mt19937(3));
  engine::MdxWriteOptions options = zipfixtest::OptionsFor("BIG");
  options.memoryBudget = 256 * 1024;

  MdxTagDefinition tag = PrimaryTagOf("N", "N", IndexKeyType::kNumeric, 12);
  {
    MdxWriter writer(FileSystem::System(), path, options, {tag});
    for (const Entry& entry : entries)
      writer.Add(0, entry.first, entry.second);
    EXPECT_TRUE(std::filesystem::exists(MdxWriter::ScratchPathFor(path)));
    writer.Finish();
  }
  EXPECT_FALSE(std::filesystem::exists(MdxWriter::ScratchPathFor(path)));
  {
    auto file = FileSystem::System().Open(path, OpenMode::kReadOnly);
    MdxFile index(*file);
    EXPECT_NO_THROW(index.Check(index.Tags()[0], zipfixtest::EntryListOf(entries, 12), 60000));
  }

  // A duplicate whose two records land in different runs is still found.
  std::filesystem::remove(path);
  entries.front().first = NumericKey("1000004");
  entries.back().first = NumericKey("1000004");
  const auto [first, second] = std::minmax(entries.front().second, entries.back().second);
  try {
    zipfixtest::WriteIndex(path, {tag}, {entries}, options);
    FAIL() << "no error";
  } catch (const engine::DuplicateKeyError& error) {
    EXPECT_EQ(error.Key(), "1000004");
    EXPECT_EQ(error.FirstRecord(), first);
    EXPECT_EQ(error.SecondRecord(), second);
  }
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_FALSE(std::filesystem::exists(MdxWriter::ScratchPathFor(path)));

  // A unique tag keeps the first of the two, whichever runs they sorted in, and whatever runs its
  // own first entries of each key fill again.
  MdxTagDefinition unique = TagOf("N", "N", IndexKeyType::kNumeric, 12, /*unique=*/true);
  zipfixtest::WriteIndex(path, {unique}, {entries}, options);
  std::vector<Entry> firsts;
  for (const Entry& entry : entries) {
    if (entry.second != second)
      firsts.push_back(entry);
  }
  auto file = FileSystem::System().Open(path, OpenMode::kReadOnly);
  MdxFile index(*file);
  EXPECT_NO_THROW(index.Check(index.Tags()[0], zipfixtest::EntryListOf(firsts, 12), 60000));
  EXPECT_FALSE(std::filesystem::exists(MdxWriter::ScratchPathFor(path)));
}

// Sorting in runs through the scratch file changes nothing in what is written, and neither does
// making keys from records straight into the form they are sorted in: such a build writes the
// very bytes of one from keys as stored, sorted in memory.
TEST(MdxWriter, ARunMergedBuildFromRecordsIsByteForByteTheInMemoryOne) {
  TestFolder folder;
  constexpr std::uint32_t kRecords = 60000;
  // A record: the deletion flag, N(12) AMOUNT, C(5) ZIP, D(8) BORN.
  const std::vector<engine::IndexKeyField> fields = {
      {"AMOUNT", 'N', 1, 12}, {"ZIP", 'C', 13, 5}, {"BORN", 'D', 18, 8}};
  std::mt19937 random(11);
  std::vector<std::string> records;
  for (std::uint32_t i = 0; i < kRecords; ++i) {
    const long value = static_cast<long>(random() % 40001) - 20000;
    char amount[16];
    if (i % 97 == 0)
      std::snprintf(amount, sizeof amount, "%12s", "");
    else if (i % 3 == 0)
      std::snprintf(amount, sizeof amount, "%12ld", value);
    else
      std::snprintf(amount, sizeof amount, "%12.2f", static_cast<double>(value) / 100.0);
    char zip[8];
    std::snprintf(zip, sizeof zip, "%05u", static_cast<unsigned>(random() % 3000));
    char date[16];
    std::snprintf(date, sizeof date, "%04u%02u%02u", static_cast<unsigned>(1900 + random() % 120),
                  static_cast<unsigned>(1 + random() % 12),
                  static_cast<unsigned>(1 + random() % 28));
    records.push_back(std::string(" ") + amount + zip + (i % 50 == 0 ? "        " : date));
  }
  const std::vector<MdxTagDefinition> tags = {TagOf("AMOUNT", "AMOUNT", IndexKeyType::kNumeric, 12),
                                              TagOf("ZIP", "ZIP", IndexKeyType::kCharacter, 5),
                                              TagOf("BORN", "BORN", IndexKeyType::kDate, 8)};
  std::vector<engine::IndexKeyDefinition> keys;
  for (const engine::IndexKeyField& field : fields)
    keys.emplace_back(std::vector<engine::IndexKeyField>{field});
  const auto bytesOf = [](const std::string& record) { return std::as_bytes(std::span(record)); };

  engine::MdxWriteOptions options = zipfixtest::OptionsFor("RUNS");
  const auto inMemory = folder / "MEMORY.MDX";
  {
    MdxWriter writer(FileSystem::System(), inMemory, options, tags);
    for (std::uint32_t i = 0; i < kRecords; ++i) {
      for (std::size_t t = 0; t < keys.size(); ++t) {
        zipfixtest::Key key(keys[t].KeyLength());
        keys[t].Encode(bytesOf(records[i]), key);
        writer.Add(t, key, i + 1);
      }
    }
    writer.Finish();
  }
  // 256 KB a tag: runs of 16,000 to 29,000 entries, merged two at a time.
  options.memoryBudget = 3 * 256 * 1024;
  const auto inRuns = folder / "RUNS.MDX";
  {
    MdxWriter writer(FileSystem::System(), inRuns, options, tags);
    for (std::uint32_t i = 0; i < kRecords; ++i) {
      for (std::size_t t = 0; t < keys.size(); ++t)
        writer.AddRecord(t, keys[t], bytesOf(records[i]), i + 1);
    }
    EXPECT_TRUE(std::filesystem::exists(MdxWriter::ScratchPathFor(inRuns)));
    writer.Finish();
  }
  const auto expected = zipfixtest::ReadAll(inMemory);
  const auto written = zipfixtest::ReadAll(inRuns);
  ASSERT_EQ(written.size(), expected.size());
  const auto [at, ignored] = std::mismatch(written.begin(), written.end(), expected.begin());
  EXPECT_EQ(at, written.end()) << "first difference at byte " << (at - written.begin());
}

// Entries in record order, as a table numbered by its first field gives them, with changes to
// that order: each build into a file of the caller's, with the entry count given (the one the
// first tag's tree is built from as the entries come), must match a build that sorts, byte for
// byte, or fail with the same error.
TEST(MdxWriter, ATreeBuiltAsItsEntriesComeIsTheSortedOne) {
  constexpr std::uint32_t kCount = 3000;  // some 70 leaves under two levels of interior nodes
  const auto inOrder = [] {
    std::vector<Entry> entries;
    for (std::uint32_t record = 1; record <= kCount; ++record)
      entries.emplace_back(NumericKey(std::to_string(record * 10)), record);
    return entries;
  };
  struct Case {
    const char* name;
    std::vector<Entry> entries;
    std::uint64_t expected;  // the count the writer is told to expect
    bool unique;
    bool primary;
    bool refused = false;  // the sorted build refuses it: a key held twice
  };
  std::vector<Case> cases;
  cases.push_back({"in order", inOrder(), kCount, false, true});
  {
    std::vector<Entry> late = inOrder();
    late[kCount - 5].first = NumericKey("15");  // between the first two, after many leaves
    cases.push_back({"one out of order near the end", late, kCount, false, true});
    cases.push_back({"out of order in a plain tag", late, kCount, false, false});
  }
  {
    std::vector<Entry> repeated = inOrder();
    repeated[2000].first = repeated[1999].first;
    cases.push_back({"a repeated key in a dBASE unique tag", repeated, kCount, true, false});
    cases.push_back({"a repeated key in the primary tag", repeated, kCount, false, true, true});
  }
  cases.push_back({"fewer entries than expected", inOrder(), kCount + 1, false, true});
  cases.push_back({"more entries than expected", inOrder(), kCount - 100, false, true});

  // How the entries reach the writer: as keys to a writer that makes its own file, as keys to
  // one that writes into the caller's, or as the records of a table, a block at a time, to the
  // latter (the index step of a repair).
  enum class Feed { kSortedKeys, kStreamedKeys, kStreamedRecords };
  const auto build = [](const Case& c, const std::filesystem::path& path, Feed feed) {
    const bool given = feed != Feed::kSortedKeys;
    MdxTagDefinition tag = c.primary ? PrimaryTagOf("ID", "ID", IndexKeyType::kNumeric, 12)
                                     : TagOf("ID", "ID", IndexKeyType::kNumeric, 12, c.unique);
    tag.expectedEntries = c.expected;
    const std::vector<MdxTagDefinition> tags = {tag,
                                                TagOf("TWO", "ID", IndexKeyType::kNumeric, 12)};
    std::unique_ptr<engine::File> output;
    std::unique_ptr<MdxWriter> writer;
    if (given) {
      output = FileSystem::System().Open(path, OpenMode::kCreateNew);
      writer = std::make_unique<MdxWriter>(FileSystem::System(), *output,
                                           MdxWriter::ScratchPathFor(path),
                                           zipfixtest::OptionsFor("T"), tags);
    } else {
      writer = std::make_unique<MdxWriter>(FileSystem::System(), path, zipfixtest::OptionsFor("T"),
                                           tags);
    }
    if (feed == Feed::kStreamedRecords) {
      // A record: the deletion flag and ID N(12), numbered in order; 700 to a block, so that
      // blocks end inside leaves.
      const engine::IndexKeyDefinition id({{"ID", 'N', 1, 12}});
      constexpr std::size_t kRecordLength = 13;
      constexpr std::size_t kBlockRecords = 700;
      std::string records;
      for (const Entry& entry : c.entries) {
        char record[kRecordLength + 1];
        std::snprintf(record, sizeof record, " %12s",
                      engine::IndexKeyText(IndexKeyType::kNumeric, entry.first).c_str());
        records += record;
      }
      const auto bytes = std::as_bytes(std::span(records));
      for (std::size_t first = 0; first < c.entries.size(); first += kBlockRecords) {
        const std::size_t count = std::min(kBlockRecords, c.entries.size() - first);
        const auto block = bytes.subspan(first * kRecordLength, count * kRecordLength);
        const auto number = static_cast<std::uint32_t>(first + 1);
        EXPECT_EQ(writer->AddRecords(0, id, block, kRecordLength, number), count);
        EXPECT_EQ(writer->AddRecords(1, id, block, kRecordLength, number), count);
      }
    } else {
      for (const Entry& entry : c.entries) {
        writer->Add(0, entry.first, entry.second);
        writer->Add(1, entry.first, entry.second);
      }
    }
    try {
      writer->Finish();
    } catch (const engine::DuplicateKeyError& error) {
      return std::string(error.what());
    }
    return std::string();
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestFolder folder;
    const std::string sortedError = build(c, folder / "SORTED.MDX", Feed::kSortedKeys);
    const std::string streamedError = build(c, folder / "STREAMED.MDX", Feed::kStreamedKeys);
    const std::string recordsError = build(c, folder / "RECORDS.MDX", Feed::kStreamedRecords);
    EXPECT_EQ(streamedError, sortedError);
    EXPECT_EQ(recordsError, sortedError);
    if (c.refused) {
      EXPECT_NE(sortedError.find("2001"), std::string::npos) << sortedError;
      continue;
    }
    ASSERT_EQ(sortedError, "");
    const auto sorted = zipfixtest::ReadAll(folder / "SORTED.MDX");
    const auto streamed = zipfixtest::ReadAll(folder / "STREAMED.MDX");
    ASSERT_EQ(streamed.size(), sorted.size());
    const auto [at, ignored] = std::mismatch(streamed.begin(), streamed.end(), sorted.begin());
    EXPECT_EQ(at, streamed.end()) << "first difference at byte " << (at - streamed.begin());
    EXPECT_EQ(zipfixtest::ReadAll(folder / "RECORDS.MDX"), sorted);
  }
}

// A block of records stops before the first whose key cannot be made, having added the ones
// before it, whether the tag streams or sorts; that record, added alone, says why.
TEST(MdxWriter, ABlockOfRecordsStopsBeforeAKeyThatCannotBeMade) {
  TestFolder folder;
  const auto path = folder / "T.MDX";
  MdxTagDefinition first = PrimaryTagOf("ID", "ID", IndexKeyType::kNumeric, 12);
  first.expectedEntries = 4;
  const auto output = FileSystem::System().Open(path, OpenMode::kCreateNew);
  MdxWriter writer(FileSystem::System(), *output, MdxWriter::ScratchPathFor(path),
                   zipfixtest::OptionsFor("T"),
                   {first, TagOf("TWO", "ID", IndexKeyType::kNumeric, 12)});
  const engine::IndexKeyDefinition id({{"ID", 'N', 1, 3}});
  const std::string records = "   1   2  x3   4";
  const auto bytes = std::as_bytes(std::span(records));
  for (std::size_t tag : {0u, 1u}) {
    EXPECT_EQ(writer.AddRecords(tag, id, bytes, 4, 1), 2u);
    EXPECT_THROW(writer.AddRecord(tag, id, bytes.subspan(8, 4), 3), engine::IndexKeyError);
  }
}

TEST(MdxWriter, Level7MarksThePrimaryTagAsDistinct) {
  TestFolder folder;
  const auto path = folder / "L7.MDX";
  MdxTagDefinition id = TagOf("ID", "ID", IndexKeyType::kNumeric, 12);
  id.primary = true;
  engine::MdxWriteOptions options = zipfixtest::OptionsFor("L7");
  options.version = engine::MdxVersion::kLevel7;
  zipfixtest::WriteIndex(path, {id, TagOf("NAME", "NAME", IndexKeyType::kCharacter, 20, true)},
                         {{{NumericKey("1"), 1}}, {{CharacterKey("A", 20), 1}}}, options);

  const auto bytes = zipfixtest::ReadAll(path);
  EXPECT_EQ(At(bytes, 0), 3);
  auto file = FileSystem::System().Open(path, OpenMode::kReadOnly);
  MdxFile index(*file);
  const engine::MdxTag& primary = index.Tags()[0];
  EXPECT_EQ(At(bytes, std::size_t{primary.headerPage} * 512 + 8), 0x70);
  EXPECT_EQ(At(bytes, std::size_t{primary.headerPage} * 512 + 23), 0x21);
  EXPECT_EQ(At(bytes, std::size_t{primary.headerPage} * 512 + 22), 0);  // a v2 file's mark only
  EXPECT_TRUE(primary.distinct && primary.primary && !primary.unique);
  const engine::MdxTag& name = index.Tags()[1];
  EXPECT_TRUE(name.unique && !name.distinct && !name.primary);
}

TEST(MdxWriter, BadDefinitionsAreRefused) {
  const auto named = [](std::string name) {
    return TagOf(std::move(name), "X", IndexKeyType::kCharacter, 5);
  };
  struct Case {
    const char* what;
    std::vector<MdxTagDefinition> tags;
  };
  MdxTagDefinition wrongNumeric = TagOf("N", "N", IndexKeyType::kNumeric, 8);
  MdxTagDefinition longCharacter = TagOf("C", "C", IndexKeyType::kCharacter, 101);
  MdxTagDefinition noExpression = TagOf("C", "", IndexKeyType::kCharacter, 5);
  MdxTagDefinition primaryA = named("A");
  MdxTagDefinition primaryB = named("B");
  primaryA.primary = primaryB.primary = true;
  MdxTagDefinition distinct = named("D");
  distinct.distinct = true;
  std::vector<MdxTagDefinition> many;
  for (int i = 0; i < 48; ++i)
    many.push_back(named("T" + std::to_string(i)));
  const Case cases[] = {
      {"no tags", {}},
      {"48 tags", many},
      {"name taken", {named("ZIP"), named("zip")}},
      {"name too long", {named("ELEVENCHARS")}},
      {"name with a space", {named("A B")}},
      {"empty name", {named("")}},
      {"numeric key of 8 bytes", {wrongNumeric}},
      {"character key of 101 bytes", {longCharacter}},
      {"no expression", {noExpression}},
      {"two primaries", {primaryA, primaryB}},
      {"distinct in a version 2 file", {distinct}},
  };
  TestFolder folder;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_THROW(
        MdxWriter(FileSystem::System(), folder / "X.MDX", zipfixtest::OptionsFor("X"), c.tags),
        engine::MdxRequestError);
  }
  EXPECT_TRUE(std::filesystem::is_empty(folder.Path()));
}

TEST(MdxWriter, NeverWritesOverAFileAndLeavesNothingWhenNotFinished) {
  TestFolder folder;
  const auto path = folder / "X.MDX";
  zipfixtest::WriteAll(path, {std::byte{42}});
  {
    MdxWriter writer(FileSystem::System(), path, zipfixtest::OptionsFor("X"),
                     {TagOf("A", "A", IndexKeyType::kCharacter, 5)});
    writer.Add(0, CharacterKey("x", 5), 1);
    EXPECT_THROW(writer.Finish(), engine::FileError);
  }
  EXPECT_EQ(zipfixtest::ReadAll(path), std::vector<std::byte>{std::byte{42}});

  std::filesystem::remove(path);
  {
    MdxWriter writer(FileSystem::System(), path, zipfixtest::OptionsFor("X"),
                     {TagOf("A", "A", IndexKeyType::kCharacter, 5)});
    writer.Add(0, CharacterKey("x", 5), 1);
  }
  EXPECT_TRUE(std::filesystem::is_empty(folder.Path()));
}

}  // namespace
