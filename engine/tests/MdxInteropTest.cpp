// Checks the indexes this engine writes and maintains with an independent reader: Perl's XBase
// (index_dump), which lists a file's tags and walks a tag's entries in index order, printing
// each key's bytes and its record number.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>

#include "mdx/MdxFile.h"
#include "mdx/MdxUpdater.h"
#include "support/MdxTestSupport.h"

namespace {

using engine::FileSystem;
using engine::IndexKeyType;
using engine::OpenMode;
using zipfixtest::CharacterKey;
using zipfixtest::Entry;
using zipfixtest::Key;
using zipfixtest::NumericKey;
using zipfixtest::TagOf;
using zipfixtest::TestFolder;

// Skipping in SetUp keeps the test body from running, so the tests need no check of their own for
// the tool.
class IndexDumpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!zipfixtest::HaveIndexDump())
      GTEST_SKIP() << "index_dump (Perl XBase, libdbd-xbase-perl) is not installed";
  }
};

// The lines index_dump prints for entries in index order: the key's bytes, a space, the record.
std::vector<std::string> DumpLinesOf(std::vector<Entry> entries, IndexKeyType type) {
  // Equal keys are ordered by record number, which makes the expected order complete. The entries
  // are passed by value, so sorting leaves the caller's list as it was.
  std::sort(entries.begin(), entries.end(), [&](const Entry& a, const Entry& b) {
    const int order = engine::CompareIndexKeys(type, a.first, b.first);
    return order != 0 ? order < 0 : a.second < b.second;
  });
  std::vector<std::string> lines;
  for (const Entry& entry : entries) {
    // The length is given explicitly because keys are raw bytes: a numeric key may contain a zero
    // byte, which would otherwise end the text early.
    lines.push_back(
        std::string(reinterpret_cast<const char*>(entry.first.data()), entry.first.size()) + " " +
        std::to_string(entry.second));
  }
  return lines;
}

// Covers three tags in one file: random city keys, state keys that must repeat, since 300 records
// share 26 values, and a tag with no entries at all.
TEST_F(IndexDumpTest, ListsTheTagsAndWalksCharacterKeysInOrder) {
  TestFolder folder;
  const auto path = folder / "CITY.MDX";
  std::vector<Entry> cities, states;
  std::mt19937 random(5);
  for (std::uint32_t record = 1; record <= 300; ++record) {
    cities.emplace_back(CharacterKey("CITY" + std::to_string(random() % 1000), 28), record);
    states.emplace_back(CharacterKey(std::string(1, static_cast<char>('A' + record % 26)) + "Z", 2),
                        record);
  }
  // The entry lists stand in the same order as the tags. AREA gets an empty list, and its length
  // of 30 is the 28 of CITY plus the 2 of STATE.
  zipfixtest::WriteIndex(path,
                         {TagOf("CITY", "CITY", IndexKeyType::kCharacter, 28),
                          TagOf("STATE", "STATE", IndexKeyType::kCharacter, 2),
                          TagOf("AREA", "CITY+STATE", IndexKeyType::kCharacter, 30)},
                         {cities, states, {}});

  // Called without a tag, the helper returns the tag names. They are sorted because their order in
  // the file is not what is tested.
  std::vector<std::string> tags = zipfixtest::IndexDump(path);
  std::sort(tags.begin(), tags.end());
  EXPECT_EQ(tags, (std::vector<std::string>{"AREA", "CITY", "STATE"}));
  EXPECT_EQ(zipfixtest::IndexDump(path, "CITY"), DumpLinesOf(cities, IndexKeyType::kCharacter));
  EXPECT_EQ(zipfixtest::IndexDump(path, "STATE"), DumpLinesOf(states, IndexKeyType::kCharacter));
  EXPECT_TRUE(zipfixtest::IndexDump(path, "AREA").empty());
}

// The two entries are handed over with the greater key first, so the dump matches only if 02134,
// record 2, comes out ahead of 94102, record 1.
TEST_F(IndexDumpTest, ReadsALevel7IndexWithItsPrimaryTag) {
  TestFolder folder;
  const auto path = folder / "L7.MDX";
  engine::MdxTagDefinition zip = TagOf("ZIP", "ZIP", IndexKeyType::kCharacter, 5);
  zip.primary = true;
  engine::MdxWriteOptions options = zipfixtest::OptionsFor("L7");
  options.version = engine::MdxVersion::kLevel7;
  const std::vector<Entry> zips = {{CharacterKey("94102", 5), 1}, {CharacterKey("02134", 5), 2}};
  zipfixtest::WriteIndex(path, {zip}, {zips}, options);
  EXPECT_EQ(zipfixtest::IndexDump(path), std::vector<std::string>{"ZIP"});
  EXPECT_EQ(zipfixtest::IndexDump(path, "ZIP"), DumpLinesOf(zips, IndexKeyType::kCharacter));
}

TEST_F(IndexDumpTest, WalksATreeOfSeveralLevelsOfNumericKeys) {
  TestFolder folder;
  const auto path = folder / "ZIP.MDX";
  // 100,000 numeric keys, 63 to a node: three levels.
  std::vector<Entry> ids;
  // 100003 is prime and above the highest record number, so the remainders are all different and
  // suit a primary tag. Record 1 gives 7919.5, and record 13 gives 102947 - 100003 = 2944, so
  // 2944.5. At 63 keys to a node, two levels hold about 4,000 keys, so this many need a third.
  for (std::uint32_t record = 1; record <= 100000; ++record)
    ids.emplace_back(NumericKey(std::to_string((record * 7919ull) % 100003) + ".5"), record);
  // Puts the entries in neither key nor record order, so the writing side has to sort them.
  std::shuffle(ids.begin(), ids.end(), std::mt19937(9));
  engine::MdxTagDefinition id = TagOf("ID", "ID", IndexKeyType::kNumeric, 12);
  id.primary = true;
  zipfixtest::WriteIndex(path, {id}, {ids});

  EXPECT_EQ(zipfixtest::IndexDump(path), std::vector<std::string>{"ID"});
  const std::vector<std::string> dumped = zipfixtest::IndexDump(path, "ID");
  const std::vector<std::string> expected = DumpLinesOf(ids, IndexKeyType::kNumeric);
  // Equal sizes are a precondition of the loop's indexing. Comparing entry by entry stops at the
  // first difference instead of printing 100,000 lines.
  ASSERT_EQ(dumped.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i)
    ASSERT_EQ(dumped[i], expected[i]) << "entry " << i;
}

// Applies 2,000 random changes to the index and to a plain map side by side, then expects the dump
// to show what the map holds.
TEST_F(IndexDumpTest, WalksATagAfterMaintenance) {
  TestFolder folder;
  const auto path = folder / "M.MDX";
  // The key that the index should hold for each record; a record missing here must have no entry.
  std::map<std::uint32_t, Key> model;
  std::vector<Entry> initial;
  for (std::uint32_t record = 1; record <= 400; ++record) {
    model[record] = CharacterKey("N" + std::to_string(record % 97), 60);
    initial.emplace_back(model[record], record);
  }
  zipfixtest::WriteIndex(path, {TagOf("NAME", "NAME", IndexKeyType::kCharacter, 60)}, {initial});
  {
    // The block ends before the dump, so the updater is destroyed first and the file after it, and
    // index_dump then reads the finished file.
    auto file = FileSystem::System().Open(path, OpenMode::kReadWrite);
    engine::MdxUpdater updater(*file);
    std::mt19937 random(13);
    for (int step = 0; step < 2000; ++step) {
      // Records run to 600 while 400 exist at first, so inserts occur from the beginning. Keys
      // come from 150 values, which keeps many records on the same key.
      const auto record = static_cast<std::uint32_t>(1 + random() % 600);
      const Key key = CharacterKey("N" + std::to_string(random() % 150), 60);
      const auto held = model.find(record);
      if (held == model.end()) {
        updater.Insert(0, key, record);
        model[record] = key;
      } else if (random() % 3 == 0) {
        // A deletion names the old key as well as the record, because many records can share a
        // key. About a third of the changes to held records are deletions.
        updater.Delete(0, held->second, record);
        model.erase(held);
      } else {
        // The old key is still needed here, so the map takes the new one after the call.
        updater.Replace(0, held->second, key, record);
        held->second = key;
      }
    }
  }
  // The map yields its entries by record number; DumpLinesOf brings them into key order.
  std::vector<Entry> expected;
  for (const auto& [record, key] : model)
    expected.emplace_back(key, record);
  EXPECT_EQ(zipfixtest::IndexDump(path, "NAME"), DumpLinesOf(expected, IndexKeyType::kCharacter));
}

}  // namespace
