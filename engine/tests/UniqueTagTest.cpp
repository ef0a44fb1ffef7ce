// Tables whose production index holds an ordinary dBASE unique tag, as other programs make them
// (INDEX ON CITY TAG CITY UNIQUE): the tag keeps the first record of each key and the table may
// repeat keys, through posts, a restructure of another field and a primary index added beside
// it, each tag walked afterwards by Perl's XBase (index_dump). The tag the engine names for a new
// index takes a free name; and errors say when the record they name is a deleted one.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/session/EngineResultCodes.h"
#include "engine/Table.h"
#include "mdx/MdxFile.h"
#include "storage/FileSystem.h"
#include "support/MdxTestSupport.h"
#include "support/RestructureRequests.h"
#include "support/TestTableAccess.h"
#include "support/TestTableWriter.h"

namespace {

using engine::IndexKeyType;
using zipfixtest::AddIndex;
using zipfixtest::CharacterKey;
using zipfixtest::EngineErrorOf;
using zipfixtest::EngineMessage;
using zipfixtest::Entry;
using zipfixtest::IndexFault;
using zipfixtest::NumericKey;
using zipfixtest::OpenTestTable;
using zipfixtest::TagOf;
using zipfixtest::TestFolder;
using zipfixtest::TestTableWriter;
using zipfixtest::ZipToText;

struct Street {
  const char* zipId;
  const char* zip;
  const char* city;
  bool deleted;
};

// BOSTON and HOLTSVILLE repeat, and the only CAMBRIDGE is deleted.
constexpr Street kStreets[] = {
    {"Z1", "2134", "BOSTON", false},    {"Z2", "501", "HOLTSVILLE", false},
    {"Z3", "2134", "BOSTON", false},    {"Z4", "94102", "CAMBRIDGE", true},
    {"Z5", "501", "HOLTSVILLE", false},
};

// The street table with the index another program would give it: CITY unique, an ordinary tag on
// ZIPID named after it, and one over the numeric Zip.
void WriteStreetTable(const TestFolder& folder) {
  TestTableWriter table =
      TestTableWriter::Dbase4({{"ZIPID", 'C', 5}, {"Zip", 'N', 5}, {"CITY", 'C', 12}});
  table.ProductionIndexFlag(1);
  std::vector<Entry> cities, zipIds, zips;
  for (std::uint32_t i = 0; i < std::size(kStreets); ++i) {
    const Street& street = kStreets[i];
    table.Add({street.zipId, street.zip, street.city}, street.deleted);
    cities.emplace_back(CharacterKey(street.city, 12), i + 1);
    zipIds.emplace_back(CharacterKey(street.zipId, 5), i + 1);
    zips.emplace_back(NumericKey(street.zip), i + 1);
  }
  table.WriteTo(folder / "zip.dbf");
  zipfixtest::WriteIndex(folder / "zip.mdx",
                         {TagOf("CITY", "CITY", IndexKeyType::kCharacter, 12, /*unique=*/true),
                          TagOf("ZIPID", "ZIPID", IndexKeyType::kCharacter, 5),
                          TagOf("ZIP", "ZIP", IndexKeyType::kNumeric, 12)},
                         {cities, zipIds, zips}, zipfixtest::OptionsFor("ZIP"));
}

// An index_dump line: the key padded to the key length, then the record number.
std::string DumpLine(std::string key, std::size_t keyLength, std::uint32_t record) {
  key.resize(keyLength, ' ');
  return key + " " + std::to_string(record);
}

std::vector<std::string> ZipIdEntries() {
  std::vector<std::string> lines;
  for (std::uint32_t i = 0; i < std::size(kStreets); ++i)
    lines.push_back(DumpLine(kStreets[i].zipId, 5, i + 1));
  return lines;
}

std::vector<engine::MdxTag> TagsOf(const std::filesystem::path& mdx) {
  const auto file = engine::FileSystem::System().Open(mdx, engine::OpenMode::kReadOnly);
  return engine::MdxFile(*file).Tags();
}

void Restructure(const zipfixtest::RestructureRequest& request, const TestFolder& folder) {
  const EngineResult result = request.Run(folder.Path());
  ASSERT_EQ(result, 0) << EngineMessage(result);
}

TEST(UniqueTag, PostsMayRepeatItsKeyAndTheCloseRebuildsItWithTheFirstRecordOfEachKey) {
  TestFolder folder;
  WriteStreetTable(folder);
  {
    const auto table = OpenTestTable(folder);
    TField* city = table->FieldNamed("CITY");
    table->MoveFirst();
    table->MoveNext();
    table->BeginEdit();
    city->WriteValue("BOSTON");  // record 2: a key record 1 holds
    table->PostRecord();
    table->MoveFirst();
    table->BeginEdit();
    city->WriteValue("AAA");  // record 1: BOSTON's first record is now record 2
    table->PostRecord();
    EXPECT_TRUE(std::filesystem::exists(folder / "zip.dbf.~rebuild-index"));
  }
  EXPECT_FALSE(std::filesystem::exists(folder / "zip.dbf.~rebuild-index"));
  EXPECT_EQ(IndexFault(folder / "zip.dbf"), "");
  if (!zipfixtest::HaveIndexDump())
    GTEST_SKIP() << "index_dump (libdbd-xbase-perl) is not installed";
  EXPECT_EQ(
      zipfixtest::IndexDump(folder / "zip.mdx", "CITY"),
      (std::vector<std::string>{DumpLine("AAA", 12, 1), DumpLine("BOSTON", 12, 2),
                                DumpLine("CAMBRIDGE", 12, 4), DumpLine("HOLTSVILLE", 12, 5)}));
  EXPECT_EQ(zipfixtest::IndexDump(folder / "zip.mdx", "ZIPID"), ZipIdEntries());
}

TEST(UniqueTag, ARestructureOfZipKeepsItAndTheOtherTagsCorrect) {
  TestFolder folder;
  WriteStreetTable(folder);
  Restructure(ZipToText(folder.Path()), folder);
  EXPECT_EQ(IndexFault(folder / "zip.dbf"), "");
  if (!zipfixtest::HaveIndexDump())
    GTEST_SKIP() << "index_dump (libdbd-xbase-perl) is not installed";
  EXPECT_EQ(zipfixtest::IndexDump(folder / "zip.mdx", "CITY"),
            (std::vector<std::string>{DumpLine("BOSTON", 12, 1), DumpLine("CAMBRIDGE", 12, 4),
                                      DumpLine("HOLTSVILLE", 12, 2)}));
  EXPECT_EQ(zipfixtest::IndexDump(folder / "zip.mdx", "ZIPID"), ZipIdEntries());
  EXPECT_EQ(zipfixtest::IndexDump(folder / "zip.mdx", "ZIP"),
            (std::vector<std::string>{DumpLine("2134", 5, 1), DumpLine("2134", 5, 3),
                                      DumpLine("501", 5, 2), DumpLine("501", 5, 5),
                                      DumpLine("94102", 5, 4)}));
}

// As the repair adds it: a primary index over the first field, which an ordinary tag is named
// after already. Reopened, the new tag is still the primary index and refuses a repeated key.
TEST(UniqueTag, APrimaryIndexIsAddedBesideItAndRefusesRepeatsAfterAReopen) {
  TestFolder folder;
  WriteStreetTable(folder);
  Restructure(AddIndex(1), folder);
  const std::vector<engine::MdxTag> tags = TagsOf(folder / "zip.mdx");
  ASSERT_EQ(tags.size(), 4u);
  EXPECT_EQ(tags[3].name, "ZIPID_1");
  EXPECT_TRUE(tags[3].primary);
  EXPECT_TRUE(tags[0].unique && !tags[0].primary);
  EXPECT_EQ(IndexFault(folder / "zip.dbf"), "");

  {
    const auto table = OpenTestTable(folder);
    table->MoveFirst();
    table->BeginEdit();
    table->FieldNamed("ZIPID")->WriteValue("Z4");
    const auto refused = EngineErrorOf([&] { table->PostRecord(); });
    EXPECT_EQ(refused.Code(), engine::kKeyViolation);
    EXPECT_NE(std::string(refused.what()).find("held by record 4 (deleted) already"),
              std::string::npos)
        << refused.what();
  }
  EXPECT_EQ(IndexFault(folder / "zip.dbf"), "");
  if (!zipfixtest::HaveIndexDump())
    GTEST_SKIP() << "index_dump (libdbd-xbase-perl) is not installed";
  EXPECT_EQ(zipfixtest::IndexDump(folder / "zip.mdx", "ZIPID_1"), ZipIdEntries());
  EXPECT_EQ(zipfixtest::IndexDump(folder / "zip.mdx", "CITY"),
            (std::vector<std::string>{DumpLine("BOSTON", 12, 1), DumpLine("CAMBRIDGE", 12, 4),
                                      DumpLine("HOLTSVILLE", 12, 2)}));
}

TEST(UniqueTag, TheTagTheEngineNamesTakesAFreeName) {
  struct Case {
    const char* field;
    std::vector<const char*> taken;
    const char* name;
  };
  const Case cases[] = {
      {"ZIPID", {"CITY"}, "ZIPID"},
      {"ZIPID", {"ZIPID"}, "ZIPID_1"},
      {"ZIPID", {"ZIPID", "ZIPID_1"}, "ZIPID_2"},
      {"STREETNAME", {"STREETNAME"}, "STREETNA_1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.field) + " beside " + c.taken.back());
    TestFolder folder;
    TestTableWriter::Dbase4({{c.field, 'C', 5}})
        .ProductionIndexFlag(1)
        .Add({"A"})
        .WriteTo(folder / "zip.dbf");
    std::vector<engine::MdxTagDefinition> tags;
    std::vector<std::vector<Entry>> entries;
    for (const char* name : c.taken) {
      tags.push_back(TagOf(name, c.field, IndexKeyType::kCharacter, 5));
      entries.push_back({{CharacterKey("A", 5), 1}});
    }
    zipfixtest::WriteIndex(folder / "zip.mdx", tags, entries, zipfixtest::OptionsFor("ZIP"));
    Restructure(AddIndex(1), folder);
    EXPECT_EQ(TagsOf(folder / "zip.mdx").back().name, c.name);
  }
}

TEST(UniqueTag, AValueThatStopsARestructureNamesItsDeletedRecordSo) {
  TestFolder folder;
  TestTableWriter::Dbase4({{"ZIPID", 'C', 5}, {"Zip", 'N', 5}, {"CITY", 'C', 12}})
      .Add({"Z1", "2134", "BOSTON"})
      .AddStored("Z2   *****HOLTSVILLE  ", /*deleted=*/true)
      .WriteTo(folder / "zip.dbf");
  const EngineResult result = ZipToText(folder.Path()).Run(folder.Path());
  EXPECT_EQ(result, engine::kInvalidFieldValue);
  const std::string message = EngineMessage(result);
  EXPECT_NE(message.find("Record 2 (deleted), field Zip: '*****' is not a number"),
            std::string::npos)
      << message;
  EXPECT_NE(message.find("Record: 2 (deleted)"), std::string::npos) << message;
}

}  // namespace
