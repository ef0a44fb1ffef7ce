/*
 * Reads MDX index files through MdxFile, first one that dBASE 5 wrote and then damaged copies of a
 * generated one. The DamagedIndex fixture writes a valid file and keeps its bytes; each test
 * patches a copy, writes it over the same path and reads it again. Reading goes through three
 * stages, opening, walking and checking against the known entries, because some damage shows up
 * only in a later stage. Damage has to end in an index error that tells what is wrong, while
 * layouts or key types that are merely unknown count as unsupported.
 */
#include "mdx/MdxFile.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "mdx/MdxErrors.h"
#include "support/MdxTestSupport.h"

namespace {

using engine::FileSystem;
using engine::IndexKeyType;
using engine::MdxCorruptError;
using engine::MdxFile;
using engine::OpenMode;
using zipfixtest::CharacterKey;
using zipfixtest::Entry;
using zipfixtest::Key;
using zipfixtest::TestFolder;

// Each key is copied out of the span, which owns no memory, so that the entries can outlive the
// callback.
std::vector<Entry> WalkAll(MdxFile& index, const engine::MdxTag& tag) {
  std::vector<Entry> entries;
  index.Walk(tag, [&](std::span<const std::byte> key, std::uint32_t record) {
    entries.emplace_back(Key(key.begin(), key.end()), record);
  });
  return entries;
}

TEST(MdxFile, ReadsTheIndexDbase5Wrote) {
  TestFolder folder;
  if (!zipfixtest::CopyDbase5Index(folder, "TESTGEN.MDX"))
    FAIL() << "the dBASE 5 fixture is missing from engine/tests/fixtures";
  auto file = FileSystem::System().Open(folder / "TESTGEN.MDX", OpenMode::kReadOnly);
  MdxFile index(*file);

  EXPECT_EQ(index.Version(), engine::MdxVersion::kDbase4);
  EXPECT_EQ(index.TableName(), "TESTGEN");
  EXPECT_EQ(index.LanguageDriver(), 0x1B);
  ASSERT_EQ(index.Tags().size(), 1u);
  const engine::MdxTag& tag = index.Tags()[0];
  EXPECT_EQ(tag.name, "NAMETAG");
  EXPECT_EQ(tag.expression, "NAME");
  EXPECT_EQ(tag.keyType, IndexKeyType::kCharacter);
  EXPECT_EQ(tag.keyLength, 10);
  EXPECT_FALSE(tag.unique || tag.distinct || tag.primary || tag.descending);
  EXPECT_TRUE(tag.filter.empty() && tag.unsupported.empty());
  // The lookup ignores case and returns the address of the element in Tags(), not of a copy.
  EXPECT_EQ(index.FindTag("nametag"), &tag);

  const std::vector<Entry> expected = {{CharacterKey("ALPHA", 10), 1},
                                       {CharacterKey("BRAVO", 10), 2}};
  EXPECT_EQ(WalkAll(index, tag), expected);
  EXPECT_EQ(index.FindRecords(tag, CharacterKey("BRAVO", 10)), std::vector<std::uint32_t>{2});
  EXPECT_TRUE(index.FindRecords(tag, CharacterKey("CHARLIE", 10)).empty());
  EXPECT_NO_THROW(index.Check(tag, zipfixtest::EntryListOf(expected, 10), 2));
  // The last argument is the number of records in the table. With 1, the entry for record 2 points
  // past the end, though the entries themselves match.
  EXPECT_THROW(index.Check(tag, zipfixtest::EntryListOf(expected, 10), 1), MdxCorruptError);
}

// A valid index whose one tag, KEYS, holds keys of 100 bytes, 9 to a node: 50 keys make six
// leaves under an interior root.
class DamagedIndex : public ::testing::Test {
 protected:
  // Keys are numbered with leading zeros, KEY0001 to KEY0050, so key order and record order agree.
  // The page numbers are read from the finished file, so the tests do not depend on where the
  // writer put the nodes.
  void SetUp() override {
    for (std::uint32_t record = 1; record <= 50; ++record) {
      char text[16];
      std::snprintf(text, sizeof text, "KEY%04u", record);
      entries_.emplace_back(CharacterKey(text, 100), record);
    }
    zipfixtest::WriteIndex(
        path_, {zipfixtest::TagOf("KEYS", "NAME", IndexKeyType::kCharacter, 100)}, {entries_});
    valid_ = zipfixtest::ReadAll(path_);
    // The tag's header starts at byte 2048 with the page number of its root. In a node, the first
    // entry starts at byte 8 with the page of its child; pages are 512 bytes.
    rootPage_ = Load32(2048);
    firstLeafPage_ = Load32(std::size_t{rootPage_} * 512 + 8);
  }

  // Reads from the undamaged copy, so valid_ must be filled first. Copying the bytes avoids a
  // misaligned read; they are taken in the machine's own byte order.
  std::uint32_t Load32(std::size_t at) const {
    std::uint32_t value = 0;
    std::memcpy(&value, valid_.data() + at, 4);
    return value;
  }

  // Opens the file, walks and checks its tag; the first failure propagates.
  void ReadEverything() {
    auto file = FileSystem::System().Open(path_, OpenMode::kReadOnly);
    MdxFile index(*file);
    for (const engine::MdxTag& tag : index.Tags()) {
      WalkAll(index, tag);
      if (tag.keyLength == 100)  // else the tag is not the one these entries are for
        index.Check(tag, zipfixtest::EntryListOf(entries_, 100), 50);
    }
  }

  // Must stay ahead of path_, whose initializer uses it: members are initialized in the order of
  // their declaration.
  TestFolder folder_;
  std::filesystem::path path_ = folder_ / "DAMAGED.MDX";
  std::vector<Entry> entries_;
  std::vector<std::byte> valid_;
  std::uint32_t rootPage_ = 0;
  std::uint32_t firstLeafPage_ = 0;
};

// Overwrites four bytes in place without resizing, so the offset must leave room for them.
void Put32(std::vector<std::byte>& bytes, std::size_t at, std::uint32_t value) {
  std::memcpy(bytes.data() + at, &value, 4);
}

// Applies one patch at a time and expects an error that holds the given words and the file's name.
// The intact file is read first, so that a later error can be put down to its patch.
TEST_F(DamagedIndex, EachDamageIsRefusedWithWhatIsWrong) {
  ASSERT_NO_THROW(ReadEverything());
  const std::size_t root = std::size_t{rootPage_} * 512;
  const std::size_t leaf = std::size_t{firstLeafPage_} * 512;
  // An entry is a 4-byte number, a child page or a record, followed by the 100 bytes of its key.
  const std::size_t item = 104;
  struct Damage {
    const char* what;
    std::function<void(std::vector<std::byte>&)> patch;
    const char* message;
  };
  // Offsets from 544 lie in the tag's entry in the tag table: header page at 544, name at 548, key
  // type at 564. Those from 2048 lie in the tag's own header, with the key length at +12 and keys
  // per node at +14. In a node the entry count comes first and the first key starts at +12. The
  // last case writes to 8 + 9 * 104 = 944, the number after the ninth entry, where a leaf has no
  // child.
  const Damage damages[] = {
      {"truncated header", [](auto& b) { b.resize(1000); }, "too few for the header"},
      {"version byte", [](auto& b) { b[0] = std::byte{7}; }, "version byte is 7"},
      {"block size", [](auto& b) { b[23] = std::byte{8}; }, "do not agree"},
      {"tags in use", [](auto& b) { b[28] = std::byte{48}; }, "48 tags"},
      {"page count", [](auto& b) { Put32(b, 32, 1000); }, "counts 1000 pages"},
      {"truncated file", [](auto& b) { b.resize(b.size() - 512); }, "pages, but the file holds"},
      {"free list", [](auto& b) { Put32(b, 36, 2); }, "free list starts at page 2"},
      {"tag header page", [](auto& b) { Put32(b, 544, 900); }, "is at page 900, outside"},
      {"tag name", [](auto& b) { b[548] = std::byte{1}; }, "tag name is not readable"},
      {"key type", [](auto& b) { b[564] = std::byte{'N'}; }, "different key types"},
      {"key length", [](auto& b) { b[2048 + 12] = std::byte{0}; }, "do not fit its blocks"},
      {"keys per node", [](auto& b) { b[2048 + 14] = std::byte{10}; }, "do not fit its blocks"},
      {"root page", [](auto& b) { Put32(b, 2048, 3); }, "the root is at page 3"},
      {"entry count", [&](auto& b) { Put32(b, root, 10); }, "more than the 9 it has room for"},
      {"child in the header", [&](auto& b) { Put32(b, root + 8, 2); }, "points to page 2"},
      {"child past the end", [&](auto& b) { Put32(b, root + 8, 5000); }, "points to page 5000"},
      {"cycle", [&](auto& b) { Put32(b, root + 8, rootPage_); }, "is reached twice"},
      {"record 0", [&](auto& b) { Put32(b, leaf + 8, 0); }, "names record 0"},
      {"record past the table", [&](auto& b) { Put32(b, leaf + 8, 51); }, "past the last record"},
      {"keys out of order",
       [&](auto& b) {
         // Exchanges the first two keys but not their record numbers: bytes 12 to 111 of the leaf
         // trade places with the 100 bytes that start 104 further on.
         std::swap_ranges(b.begin() + leaf + 12, b.begin() + leaf + 112,
                          b.begin() + leaf + 12 + item);
       },
       "out of order"},
      {"interior key", [&](auto& b) { b[root + 12 + 3] = std::byte{'A'}; },
       "is not the greatest key of its child"},
      {"record of another", [&](auto& b) { Put32(b, leaf + 8, 2); }, "has no entry"},
      {"leaf made interior", [&](auto& b) { Put32(b, leaf + 8 + 9 * item, firstLeafPage_); },
       "not a node page"},
  };
  for (const Damage& damage : damages) {
    SCOPED_TRACE(damage.what);
    // Starting from the valid bytes each time keeps one case's damage out of the next.
    std::vector<std::byte> bytes = valid_;
    damage.patch(bytes);
    zipfixtest::WriteAll(path_, bytes);
    try {
      ReadEverything();
      // Reached when the damage went unnoticed. An exception of another type is not caught here
      // and fails the test as well.
      ADD_FAILURE() << "no error";
    } catch (const MdxCorruptError& error) {
      EXPECT_NE(std::string(error.what()).find(damage.message), std::string::npos) << error.what();
      EXPECT_NE(std::string(error.what()).find("DAMAGED.MDX"), std::string::npos);
    }
  }
}

// Overwrites one to three random bytes in each of 400 trials. The seed is fixed, so a failing
// trial number can be reproduced.
TEST_F(DamagedIndex, RandomDamageGivesAnIndexErrorOrNone) {
  std::mt19937 random(17);
  for (int trial = 0; trial < 400; ++trial) {
    std::vector<std::byte> bytes = valid_;
    const int patches = 1 + static_cast<int>(random() % 3);
    for (int i = 0; i < patches; ++i)
      bytes[random() % bytes.size()] = static_cast<std::byte>(random());
    zipfixtest::WriteAll(path_, bytes);
    // Reading without an error is accepted, since a patch may hit unused bytes or write the value
    // already there. Corrupt and unsupported are fine too; other standard exceptions count as
    // failures.
    try {
      ReadEverything();
    } catch (const MdxCorruptError&) {
    } catch (const engine::MdxUnsupportedError&) {
    } catch (const std::exception& error) {
      ADD_FAILURE() << "trial " << trial << ": " << error.what();
    }
  }
}

TEST_F(DamagedIndex, LayoutsAndKeysItDoesNotKnowAreReadButNotSearched) {
  std::vector<std::byte> bytes = valid_;
  bytes[26] = std::byte{48};  // tag table entries of another length
  zipfixtest::WriteAll(path_, bytes);
  EXPECT_THROW(ReadEverything(), engine::MdxUnsupportedError);

  bytes = valid_;
  bytes[564] = std::byte{'I'};  // a level 7 long key, in both the tag table and the tag header
  // Both places have to change together: with the tag table alone patched, the file counts as
  // damaged because the two key types differ.
  bytes[2048 + 9] = std::byte{'I'};
  zipfixtest::WriteAll(path_, bytes);
  auto file = FileSystem::System().Open(path_, OpenMode::kReadOnly);
  MdxFile index(*file);
  const engine::MdxTag& tag = index.Tags()[0];
  EXPECT_EQ(tag.keyTypeLetter, 'I');
  EXPECT_FALSE(tag.unsupported.empty());
  // Walking still delivers all 50 entries, but a search by key is refused for a key type that the
  // reader does not know.
  EXPECT_EQ(WalkAll(index, tag).size(), 50u);
  EXPECT_THROW(index.FindRecords(tag, CharacterKey("KEY0001", 100)), engine::MdxUnsupportedError);
}

}  // namespace
