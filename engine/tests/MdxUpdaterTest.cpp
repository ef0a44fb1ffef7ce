/*
 * Tests in-place changes to index files: inserts, deletes and replacements through an updater,
 * with the result read back through a second handle on the same path. A random test drives an
 * updater and a map from record to key side by side and compares them at intervals. Other tests
 * use small files with known entries to pin down refusals, which must leave the bytes of the file
 * as they were, and changes cut short by a failed write. The rest damage a file at random or
 * change one written by dBASE 5.
 */
#include "mdx/MdxUpdater.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <map>
#include <ostream>
#include <random>

#include "mdx/MdxErrors.h"
#include "mdx/MdxFile.h"
#include "support/MdxTestSupport.h"

namespace {

using engine::FileSystem;
using engine::IndexKeyType;
using engine::MdxFile;
using engine::MdxUpdater;
using engine::OpenMode;
using zipfixtest::CharacterKey;
using zipfixtest::Entry;
using zipfixtest::Key;
using zipfixtest::NumericKey;
using zipfixtest::PrimaryTagOf;
using zipfixtest::TagOf;
using zipfixtest::TestFolder;

// Records are numbered from 1 to this value, and it is also the record count given to Check.
// Number 0 stays free to mean that no record was found.
constexpr std::uint32_t kRecords = 1500;

// One tag of an index and a model of what it must hold: each record's key, if it has one.
// Keys come from a small set, so many records share one.
class ModelledIndex {
 public:
  // Starts with every third record, 1, 4, 7 up to 1498, so 500 entries. In a unique tag the key
  // comes from the record number, which keeps the first keys distinct; random keys could repeat
  // and the build would be refused.
  ModelledIndex(IndexKeyType type, std::uint16_t keyLength, bool unique, int keySpace)
      : type_(type), keyLength_(keyLength), unique_(unique), keySpace_(keySpace) {
    std::vector<Entry> initial;
    for (std::uint32_t record = 1; record <= kRecords; record += 3) {
      const Key key = unique ? KeyFor(static_cast<int>(record)) : RandomKey();
      initial.emplace_back(key, record);
      model_[record] = key;
    }
    zipfixtest::WriteIndex(
        path_,
        {unique ? PrimaryTagOf("T", "T", type, keyLength) : TagOf("T", "T", type, keyLength)},
        {initial});
    file_ = FileSystem::System().Open(path_, OpenMode::kReadWrite);
    updater_ = std::make_unique<MdxUpdater>(*file_, engine::MdxDate{2030, 1, 2});
  }

  // Numeric keys are spread out and can be negative: value 0 gives -500 and value 40 gives -220.
  // Character keys order as text, so K10 comes before K2.
  Key KeyFor(int value) const {
    return type_ == IndexKeyType::kNumeric ? NumericKey(std::to_string(value * 7 - 500))
                                           : CharacterKey("K" + std::to_string(value), keyLength_);
  }
  // Both ends are included, so a key space of 3 gives four keys, K0 to K3.
  Key RandomKey() { return KeyFor(std::uniform_int_distribution<int>(0, keySpace_)(random_)); }
  std::uint32_t RandomRecord() {
    return std::uniform_int_distribution<std::uint32_t>(1, kRecords)(random_);
  }

  // One random change, mirrored in the model: a record gains, loses or changes its key. In a
  // tag that refuses duplicates, a key already held is refused and must leave the file as it was.
  void RandomChange(int insertWeight, int deleteWeight) {
    const std::uint32_t record = RandomRecord();
    const Key key = RandomKey();
    const auto held = model_.find(record);
    // A roll up to insertWeight inserts or replaces, and a higher one deletes. Weights 4 and 1
    // delete on one roll in five; 0 and 1 only delete, and 1 and 0 never do.
    const int roll = std::uniform_int_distribution<int>(1, insertWeight + deleteWeight)(random_);
    // Holder gives 0 when no record has the key, which counts as false here. A record drawing the
    // key it already holds is no duplicate and goes on to the normal path. The refusal is tried
    // whatever the roll was.
    if (unique_ && Holder(key) && Holder(key) != record) {
      const auto before = zipfixtest::ReadAll(path_);
      if (held == model_.end())
        EXPECT_THROW(updater_->Insert(0, key, record), engine::DuplicateKeyError);
      else
        EXPECT_THROW(updater_->Replace(0, held->second, key, record), engine::DuplicateKeyError);
      ASSERT_EQ(zipfixtest::ReadAll(path_), before) << "a refused change wrote to the file";
      return;
    }
    // A record without a key has nothing to delete, so a delete roll leaves both the file and the
    // model alone.
    if (held == model_.end()) {
      if (roll <= insertWeight) {
        updater_->Insert(0, key, record);
        model_[record] = key;
      }
    } else if (roll <= insertWeight) {
      updater_->Replace(0, held->second, key, record);
      held->second = key;
    } else {
      // The old key is read from the map node, so the node can be erased only after the call.
      updater_->Delete(0, held->second, record);
      model_.erase(held);
    }
  }

  // The lowest record holding key in the model, or 0.
  std::uint32_t Holder(const Key& key) const {
    // The map is ordered by record number, so the first match is the lowest record. Keys are
    // compared by value for their type, not byte by byte.
    for (const auto& [record, held] : model_) {
      if (engine::CompareIndexKeys(type_, held, key) == 0)
        return record;
    }
    return 0;
  }

  void CheckAgainstModel() {
    std::vector<Entry> expected;
    for (const auto& [record, key] : model_)
      expected.emplace_back(key, record);
    // A separate read-only handle sees what has reached the file, while the updater keeps its own
    // handle open.
    auto reader = FileSystem::System().Open(path_, OpenMode::kReadOnly);
    MdxFile index(*reader);
    ASSERT_NO_THROW(
        index.Check(index.Tags()[0], zipfixtest::EntryListOf(expected, keyLength_), kRecords));
    // The page count in the header must cover the file exactly, with no pages of 512 bytes missing
    // or left over. The count is widened first so that the product cannot overflow 32 bits.
    EXPECT_EQ(std::uint64_t{index.PageCount()} * 512, reader->Size());
    // The probes draw from the same generator as the changes, so altering their number alters
    // every later change in the run. Where several records share a key, FindKey must give the
    // lowest.
    for (int probe = 0; probe < 20; ++probe) {
      const Key key = RandomKey();
      const std::uint32_t holder = Holder(key);
      const auto found = updater_->FindKey(0, key);
      EXPECT_EQ(found.value_or(0), holder);
    }
  }

  std::size_t Size() const { return model_.size(); }
  const std::filesystem::path& Path() const { return path_; }
  MdxUpdater& Updater() { return *updater_; }

 private:
  IndexKeyType type_;
  std::uint16_t keyLength_;
  bool unique_;
  int keySpace_;
  // The fixed seed makes a failing run repeatable.
  std::mt19937 random_{11};
  // The order of these members matters: path_ is made from folder_, and destruction runs
  // backwards, so the updater goes before the file it works on, and the file before the folder.
  TestFolder folder_;
  std::filesystem::path path_ = folder_ / "T.MDX";
  std::map<std::uint32_t, Key> model_;
  std::unique_ptr<engine::File> file_;
  std::unique_ptr<MdxUpdater> updater_;
};

struct Scenario {
  const char* name;
  IndexKeyType type;
  std::uint16_t keyLength;
  bool unique;
  int keySpace;
};

// GoogleTest finds this by argument-dependent lookup and prints the name in place of the raw bytes
// of the struct.
void PrintTo(const Scenario& scenario, std::ostream* out) {
  *out << scenario.name;
}

class MdxUpdaterModel : public ::testing::TestWithParam<Scenario> {};

// Grows the tag, empties it, then grows it again, checking it against the model on the way:
// splits up to new roots, emptied nodes leaving their parents, the root giving way, and freed
// blocks used again.
TEST_P(MdxUpdaterModel, RandomChangesKeepTheTagEqualToTheModel) {
  const Scenario& scenario = GetParam();
  ModelledIndex index(scenario.type, scenario.keyLength, scenario.unique, scenario.keySpace);
  const auto pages = [&] {
    auto file = FileSystem::System().Open(index.Path(), OpenMode::kReadOnly);
    return MdxFile(*file).PageCount();
  };

  // At weights 4 and 1 the tag tends towards four fifths of the records, about 1200 of 1500.
  // Starting from 500, it should be past 1000 when the loop ends.
  for (int step = 1; step <= 3000; ++step) {
    index.RandomChange(4, 1);
    if (step % 500 == 0)
      index.CheckAgainstModel();
  }
  ASSERT_GT(index.Size(), 1000u);
  const std::uint32_t grown = pages();

  // Draws that hit a record without a key change nothing, so this takes many more rounds than
  // there are entries.
  while (index.Size() > 0)
    index.RandomChange(0, 1);
  index.CheckAgainstModel();
  {
    auto file = FileSystem::System().Open(index.Path(), OpenMode::kReadOnly);
    MdxFile emptied(*file);
    // Emptying the tag must not shrink the file. A block is two pages, so with 204 pages there are
    // (204 - 4) / 2 = 100 blocks, of which 98 must be free.
    EXPECT_EQ(emptied.PageCount(), grown);
    // Everything but the header pages, the tag header and the root is on the free list.
    EXPECT_EQ(emptied.FreeBlocks(), (grown - 4) / 2 - 2);
  }

  // At most 300 entries come back, far fewer than the tag held at its peak, so the free list can
  // supply every new node.
  for (int step = 1; step <= 300; ++step)
    index.RandomChange(1, 0);
  index.CheckAgainstModel();
  EXPECT_EQ(pages(), grown) << "freed blocks were not used again";
}

// The key spaces set how often keys repeat: 5 bytes with four keys puts hundreds of records under
// each, so equal keys run across many nodes. The final function names the tests, and GoogleTest
// accepts only letters, digits and underscores there.
INSTANTIATE_TEST_SUITE_P(
    Tags, MdxUpdaterModel,
    ::testing::Values(Scenario{"LongCharacterKeys", IndexKeyType::kCharacter, 100, false, 300},
                      Scenario{"UniqueCharacterKeys", IndexKeyType::kCharacter, 100, true, 5000},
                      Scenario{"NumericKeys", IndexKeyType::kNumeric, 12, false, 40},
                      Scenario{"ShortKeysManyDuplicates", IndexKeyType::kCharacter, 5, false, 3}),
    [](const auto& scenario) { return std::string(scenario.param.name); });

// A file whose k-th write fails before it writes anything, as a full disk or a crash would stop it.
class FileFailingAtWrite final : public engine::File {
 public:
  FileFailingAtWrite(std::unique_ptr<engine::File> file, int failingWrite)
      : file_(std::move(file)), failingWrite_(failingWrite) {}
  const std::filesystem::path& Path() const override { return file_->Path(); }
  std::uint64_t Size() override { return file_->Size(); }
  void ReadAt(std::uint64_t offset, std::span<std::byte> into) override {
    file_->ReadAt(offset, into);
  }
  void WriteAt(std::uint64_t offset, std::span<const std::byte> bytes) override {
    // Counting starts at 1 and only the one chosen write fails; later ones would go through.
    // Truncate, Sync and writes through a mapped region are not counted.
    if (++writes_ == failingWrite_)
      throw engine::FileError("Writing", Path(), EIO);
    file_->WriteAt(offset, bytes);
  }
  void Truncate(std::uint64_t size) override { file_->Truncate(size); }
  void Sync() override { file_->Sync(); }
  bool TryLock(engine::LockMode mode) override { return file_->TryLock(mode); }
  std::unique_ptr<engine::MappedRegion> Map(std::uint64_t offset, std::size_t length,
                                            bool writable) override {
    return file_->Map(offset, length, writable);
  }

 private:
  std::unique_ptr<engine::File> file_;
  int failingWrite_;
  int writes_ = 0;
};

// Stops a change at each of its writes in turn; every entry the change did not remove must still
// be in the tree (some may be there twice).
TEST(MdxUpdater, AChangeStoppedAtAnyWriteLosesNoEntry) {
  TestFolder folder;
  const auto path = folder / "S.MDX";
  // 90 keys of 100 bytes: ten full leaves under a full root, so one more key splits a leaf, the
  // root and makes a new root; and a leaf of one entry that a removal empties.
  std::vector<Entry> entries;
  // Nine such keys fill a leaf, so 91 entries leave record 91 alone in the last one. K1000 sorts
  // before K1001, so the insert below lands in the full first leaf.
  for (std::uint32_t record = 1; record <= 91; ++record)
    entries.emplace_back(CharacterKey("K" + std::to_string(1000 + record), 100), record);
  zipfixtest::WriteIndex(path, {TagOf("K", "K", IndexKeyType::kCharacter, 100)}, {entries});
  const auto original = zipfixtest::ReadAll(path);

  struct Change {
    const char* what;
    std::function<void(MdxUpdater&)> apply;
    // The entries that must survive at whatever write the change stops. The entry being inserted
    // or deleted is left out, since it may or may not be there.
    std::vector<Entry> kept;
  };
  std::vector<Entry> allButLast(entries.begin(), entries.end() - 1);
  const Change changes[] = {
      {"split up to a new root",
       [](MdxUpdater& updater) { updater.Insert(0, CharacterKey("K1000", 100), 92); }, entries},
      {"an emptied leaf removed",
       [&](MdxUpdater& updater) { updater.Delete(0, entries.back().first, 91); }, allButLast},
  };
  for (const Change& change : changes) {
    // The loop has no upper bound because the number of writes is not known beforehand. A change
    // that makes n writes fails n times and completes on round n + 1, which ends the loop after
    // its result is checked too.
    for (int failing = 1;; ++failing) {
      SCOPED_TRACE(std::string(change.what) + ", write " + std::to_string(failing));
      zipfixtest::WriteAll(path, original);
      bool completed = false;
      {
        // The inner scope closes this file before the path is opened again for reading.
        FileFailingAtWrite file(FileSystem::System().Open(path, OpenMode::kReadWrite), failing);
        MdxUpdater updater(file);
        try {
          change.apply(updater);
          completed = true;
        } catch (const engine::FileError&) {
        }
      }
      auto file = FileSystem::System().Open(path, OpenMode::kReadOnly);
      MdxFile index(*file);
      std::vector<Entry> walked;
      // Walk gathers the entries without comparing them to a list, as Check does, so a half-done
      // change that left an entry twice still passes.
      index.Walk(index.Tags()[0], [&](std::span<const std::byte> key, std::uint32_t record) {
        walked.emplace_back(Key(key.begin(), key.end()), record);
      });
      for (const Entry& entry : change.kept)
        EXPECT_NE(std::find(walked.begin(), walked.end(), entry), walked.end())
            << "lost record " << entry.second;
      if (completed)
        break;
    }
  }
}

// Which record of a key a dBASE unique tag holds depends on records it does not hold, so such a
// tag is rebuilt from its table, never changed here; it is still searched.
TEST(MdxUpdater, AUniqueTagIsNotChangedEntryByEntry) {
  TestFolder folder;
  const auto path = folder / "U.MDX";
  // Both entries have the same key, and a unique tag keeps the lowest record, so only record 1 is
  // found below.
  zipfixtest::WriteIndex(path, {TagOf("ID", "ID", IndexKeyType::kNumeric, 12, /*unique=*/true)},
                         {{{NumericKey("2134"), 1}, {NumericKey("2134"), 3}}});
  auto file = FileSystem::System().Open(path, OpenMode::kReadWrite);
  MdxUpdater updater(*file);
  const auto before = zipfixtest::ReadAll(path);
  EXPECT_EQ(updater.FindKey(0, NumericKey("2134")), 1u);
  EXPECT_THROW(updater.Insert(0, NumericKey("7"), 2), engine::MdxUnsupportedError);
  EXPECT_THROW(updater.Delete(0, NumericKey("2134"), 1), engine::MdxUnsupportedError);
  EXPECT_THROW(updater.Replace(0, NumericKey("2134"), NumericKey("7"), 1),
               engine::MdxUnsupportedError);
  EXPECT_EQ(zipfixtest::ReadAll(path), before);
}

TEST(MdxUpdater, RefusalsWriteNothing) {
  TestFolder folder;
  const auto path = folder / "U.MDX";
  zipfixtest::WriteIndex(path, {PrimaryTagOf("ID", "ID", IndexKeyType::kNumeric, 12)},
                         {{{NumericKey("2134"), 1}, {NumericKey("94102"), 2}}});
  auto file = FileSystem::System().Open(path, OpenMode::kReadWrite);
  MdxUpdater updater(*file);
  const auto before = zipfixtest::ReadAll(path);

  // Lookup goes by numeric value, so leading zeros and trailing decimals make no difference.
  EXPECT_EQ(updater.FindKey(0, NumericKey("02134.00")), 1u);
  EXPECT_FALSE(updater.FindKey(0, NumericKey("2135")));
  try {
    updater.Insert(0, NumericKey("2134"), 5);
    FAIL() << "no error";
  } catch (const engine::DuplicateKeyError& error) {
    // The first record is the one already in the tag, and the second is the one that was refused.
    EXPECT_EQ(error.Key(), "2134");
    EXPECT_EQ(error.FirstRecord(), 1u);
    EXPECT_EQ(error.SecondRecord(), 5u);
  }
  EXPECT_THROW(updater.Replace(0, NumericKey("94102"), NumericKey("2134"), 2),
               engine::DuplicateKeyError);
  // An entry is a key together with its record. Key 2134 is present but belongs to record 1, and
  // record 1 is present but not under key 7, so neither pair can be deleted.
  EXPECT_THROW(updater.Delete(0, NumericKey("2134"), 2), engine::MdxCorruptError);
  EXPECT_THROW(updater.Delete(0, NumericKey("7"), 1), engine::MdxCorruptError);
  // The same value written another way is no change at all.
  Key dbaseStyle = NumericKey("2134");
  dbaseStyle[1] = std::byte{0x29};
  updater.Replace(0, dbaseStyle, NumericKey("2134.0"), 1);
  EXPECT_EQ(zipfixtest::ReadAll(path), before);
}

TEST(MdxUpdater, RandomDamageGivesAnIndexErrorOrNone) {
  TestFolder folder;
  const auto path = folder / "R.MDX";
  std::vector<Entry> entries;
  // The keys repeat from K0 to K69, each held by two or three records; K5 belongs to 5, 75 and
  // 145.
  for (std::uint32_t record = 1; record <= 200; ++record)
    entries.emplace_back(CharacterKey("K" + std::to_string(record % 70), 100), record);
  zipfixtest::WriteIndex(path, {TagOf("K", "K", IndexKeyType::kCharacter, 100)}, {entries});
  const auto valid = zipfixtest::ReadAll(path);
  std::mt19937 random(19);
  for (int trial = 0; trial < 300; ++trial) {
    std::vector<std::byte> bytes = valid;
    // A random byte may equal the one it replaces, so a trial can leave the file intact and all
    // four calls may succeed.
    for (int i = 0; i < 2; ++i)
      bytes[random() % bytes.size()] = static_cast<std::byte>(random());
    zipfixtest::WriteAll(path, bytes);
    try {
      auto file = FileSystem::System().Open(path, OpenMode::kReadWrite);
      MdxUpdater updater(*file);
      if (updater.Tags()[0].keyLength != 100)
        continue;  // keys of another length are the caller's error, not the file's
      updater.FindKey(0, CharacterKey("K5", 100));
      // Record 201 is new, and records 7 and 8 do hold K7 and K8, so in an undamaged file these
      // changes are valid. An error in one skips the rest of the trial.
      updater.Insert(0, CharacterKey("K5", 100), 201);
      updater.Delete(0, CharacterKey("K7", 100), 7);
      updater.Replace(0, CharacterKey("K8", 100), CharacterKey("K0", 100), 8);
    } catch (const engine::MdxCorruptError&) {
    } catch (const engine::MdxUnsupportedError&) {
    } catch (const std::exception& error) {
      ADD_FAILURE() << "trial " << trial << ": " << error.what();
    }
  }
}

TEST(MdxUpdater, ATagItCannotSearchIsNotChanged) {
  TestFolder folder;
  const auto path = folder / "D.MDX";
  zipfixtest::WriteIndex(path, {TagOf("D", "D", IndexKeyType::kCharacter, 5)},
                         {{{CharacterKey("A", 5), 1}}});
  auto bytes = zipfixtest::ReadAll(path);
  // The header takes four pages of 512 bytes, so the only tag's own header starts at 2048. Its
  // byte 8 holds flags, and the OR keeps the others set.
  bytes[2048 + 8] |= std::byte{0x08};  // descending
  zipfixtest::WriteAll(path, bytes);
  auto file = FileSystem::System().Open(path, OpenMode::kReadWrite);
  MdxUpdater updater(*file);
  EXPECT_THROW(updater.Insert(0, CharacterKey("B", 5), 2), engine::MdxUnsupportedError);
  EXPECT_EQ(zipfixtest::ReadAll(path), bytes);
}

TEST(MdxUpdater, KeepsTheIndexDbase5WroteValid) {
  TestFolder folder;
  if (!zipfixtest::CopyDbase5Index(folder, "TESTGEN.MDX"))
    FAIL() << "the dBASE 5 fixture is missing from engine/tests/fixtures";
  const auto path = folder / "TESTGEN.MDX";
  {
    // The updater and its file are closed at the end of this block, before the index is read back.
    auto file = FileSystem::System().Open(path, OpenMode::kReadWrite);
    MdxUpdater updater(*file, engine::MdxDate{2030, 1, 2});
    updater.Insert(0, CharacterKey("CHARLIE", 10), 3);
    // This moves record 1 from the front of the tag to its end, past BRAVO and CHARLIE.
    updater.Replace(0, CharacterKey("ALPHA", 10), CharacterKey("ZULU", 10), 1);
  }
  auto file = FileSystem::System().Open(path, OpenMode::kReadOnly);
  MdxFile index(*file);
  const std::vector<Entry> expected = {{CharacterKey("BRAVO", 10), 2},
                                       {CharacterKey("CHARLIE", 10), 3},
                                       {CharacterKey("ZULU", 10), 1}};
  EXPECT_NO_THROW(index.Check(index.Tags()[0], zipfixtest::EntryListOf(expected, 10), 3));
  const auto bytes = zipfixtest::ReadAll(path);
  // The year is counted from 1900, so 2030 is stored as 130. A change renews this date and must
  // leave the creation date alone.
  EXPECT_EQ(static_cast<int>(bytes[44]), 130);  // updated 2030-01-02
  EXPECT_EQ(static_cast<int>(bytes[1]), 26);    // created as dBASE 5 wrote it
  if (zipfixtest::HaveIndexDump()) {
    EXPECT_EQ(zipfixtest::IndexDump(path, "NAMETAG"),
              (std::vector<std::string>{"BRAVO      2", "CHARLIE    3", "ZULU       1"}));
  }
}

}  // namespace
