/*
 * Builds dBASE and FoxPro tables in memory, parses their headers, and checks the values read, the
 * way back to bytes and the refusal of damaged input. TestTableWriter supplies the bytes; Parse
 * runs the engine's parser on them and turns its format error into the failure that callers see,
 * so code, message and context can be checked together. The refusal tests start from StreetTable,
 * and their offsets and expected numbers follow from its layout: a change to its fields or records
 * means changing them too.
 */
#include "dbf/DbfHeader.h"

#include <gtest/gtest.h>

#include <functional>

#include "core/session/DbfFailures.h"
#include "core/session/EngineFailure.h"
#include "core/session/EngineResultCodes.h"
#include "support/TestTableWriter.h"

namespace {

using engine::DbfHeader;
using engine::EngineFailure;
using engine::TableLevel;
using zipfixtest::TestField;
using zipfixtest::TestTableWriter;

// The parser gets its bytes from memory, and this path comes back in the failure context, where
// the tests expect it as "Table: /data/zip.dbf".
const std::filesystem::path kTable = "/data/zip.dbf";

// Parses bytes, a refusal turned into the engine failure a caller of the engine sees.
DbfHeader Parse(const std::vector<std::byte>& bytes, bool foxProCompanion = false) {
  try {
    // The whole table is in memory, so the size of bytes is also the file size against which
    // header length and record count are judged.
    return engine::ParseDbfHeader(bytes, bytes.size(), foxProCompanion, kTable);
  } catch (const engine::DbfFormatError& error) {
    throw engine::TableFileFailure(error);
  }
}

std::vector<TestField> StreetFields() {
  // A record takes 1 + 7 + 5 + 28 = 41 bytes, the first being the deletion mark. The header takes
  // 32 bytes, three descriptors of 32 and the terminator, 129 in all.
  return {{"ID", 'N', 7}, {"ZIP", 'N', 5}, {"CITY", 'C', 28}};
}

std::vector<std::byte> StreetTable() {
  return TestTableWriter::Dbase3(StreetFields())
      .Add({"1", "2134", "BOSTON"})
      .Add({"2", "501", "HOLTSVILLE"})
      .Add({"3", "94102", "SAN FRANCISCO"})
      .Bytes();
}

// Stores the low byte first, as the header's 16-bit numbers are laid out: 60000, or 0xEA60,
// becomes 0x60 then 0xEA. Bits above the sixteenth are lost.
void Put16(std::vector<std::byte>& bytes, std::size_t at, unsigned value) {
  bytes[at] = static_cast<std::byte>(value & 0xFF);
  bytes[at + 1] = static_cast<std::byte>(value >> 8);
}

TEST(DbfHeader, TellsTheLevelFromTheVersionByteAndWhatLiesBeside) {
  const std::vector<TestField> fields = {{"NAME", 'C', 10}};
  struct LevelCase {
    const char* what;
    TestTableWriter table;
    bool foxProCompanion;
    TableLevel level;
  };
  // Version byte 0x03 is ambiguous, so it appears in several cases: plain it means level 3, with a
  // language driver or index flag level 4, and with a FoxPro companion file FoxPro. The other
  // version bytes here settle the level by themselves.
  const LevelCase cases[] = {
      {"0x03 without level 4 bytes", TestTableWriter(0x03, fields), false, TableLevel::kDbase3},
      {"0x03 with a language driver", TestTableWriter::Dbase4(fields), false, TableLevel::kDbase4},
      {"0x03 with the production index flag", TestTableWriter(0x03, fields).ProductionIndexFlag(1),
       false, TableLevel::kDbase4},
      {"0x83, with dBASE III memo", TestTableWriter(0x83, fields), false, TableLevel::kDbase3},
      {"0x8B, with dBASE IV memo", TestTableWriter(0x8B, fields), false, TableLevel::kDbase4},
      {"0x04, level 7", TestTableWriter(0x04, fields), false, TableLevel::kDbase7},
      {"0x8C, level 7 with memo", TestTableWriter(0x8C, fields), false, TableLevel::kDbase7},
      {"0x30, Visual FoxPro", TestTableWriter(0x30, fields), false, TableLevel::kFoxPro},
      {"0xF5, FoxPro 2 with memo", TestTableWriter(0xF5, fields), false, TableLevel::kFoxPro},
      {"0x03 with a .fpt or .cdx beside", TestTableWriter(0x03, fields), true, TableLevel::kFoxPro},
  };
  for (const LevelCase& c : cases) {
    // The record is added to a copy, since the case is const and its own writer is needed again
    // below for the header length.
    const auto bytes = TestTableWriter(c.table).Add({"ALPHA"}).Bytes();
    const DbfHeader header = Parse(bytes, c.foxProCompanion);
    EXPECT_EQ(header.level, c.level) << c.what;
    ASSERT_EQ(header.fields.size(), 1u) << c.what;
    EXPECT_EQ(header.fields[0].name, "NAME") << c.what;
    EXPECT_EQ(header.recordCount, 1u) << c.what;
    EXPECT_EQ(header.RecordOffset(0), TestTableWriter(c.table).HeaderLength()) << c.what;
  }
}

TEST(DbfHeader, ReadsLevel7DescriptorsAndKeepsTheTrailer) {
  const std::vector<std::byte> properties(16, std::byte{0x11});
  const auto bytes = TestTableWriter::Dbase7({{"A_RATHER_LONG_FIELD_NAME", 'C', 12},
                                              {"COUNT", 'I', 4, 0, true},
                                              {"RATE", 'O', 8},
                                              {"SEQ", '+', 4}})
                         .Trailer(properties)
                         .Add({"X", "-5", "2.5", "9"})
                         .Bytes();
  const DbfHeader header = Parse(bytes);
  EXPECT_EQ(header.level, TableLevel::kDbase7);
  EXPECT_EQ(header.languageDriverName, "DB437US0");
  ASSERT_EQ(header.fields.size(), 4u);
  EXPECT_EQ(header.fields[0].name, "A_RATHER_LONG_FIELD_NAME");
  EXPECT_EQ(header.fields[1].kind, engine::FieldKind::kLong);
  EXPECT_TRUE(header.fields[1].indexFlag);
  EXPECT_EQ(header.fields[2].kind, engine::FieldKind::kDouble);
  EXPECT_EQ(header.fields[3].kind, engine::FieldKind::kAutoIncrement);
  // Field offsets count from the start of the record, so the deletion mark's 1 byte comes before
  // the three earlier fields: SEQ starts at 25.
  EXPECT_EQ(header.fields[3].offset, 1 + 12 + 4 + 8);
  EXPECT_EQ(header.trailer, properties);
}

TEST(DbfHeader, AcceptsWhatRealWritersDo) {
  // No end-of-file byte, a two-digit year, bytes after the last record, a long character field
  // with its high byte in the decimals byte.
  auto bytes = TestTableWriter::Dbase3({{"NOTE", 'C', 300}, {"N", 'N', 3}})
                   .LastUpdate(26, 3, 9)
                   .WithoutEndMarker()
                   .Add({"text", "***"})
                   .Bytes();
  bytes.push_back(std::byte{0x1A});
  bytes.push_back(std::byte{0x00});
  const DbfHeader header = Parse(bytes);
  // The length 300 is 0x012C, so the length byte holds 44 and the decimals byte 1; reading the
  // length byte alone would give 44.
  EXPECT_EQ(header.fields[0].length, 300);
  // The year stays the stored number, with no century added.
  EXPECT_EQ(header.lastUpdate[0], 26);
  // The two bytes appended after the record neither add to the count nor make the file invalid.
  EXPECT_EQ(header.recordCount, 1u);
}

TEST(DbfHeader, SerializesWhatItParses) {
  const std::vector<std::vector<std::byte>> tables = {
      StreetTable(),
      TestTableWriter::Dbase4({{"NOTE", 'C', 300}, {"D", 'D', 8}, {"L", 'L', 1}, {"M", 'M', 10}})
          .ProductionIndexFlag(1)
          .Bytes(),
      TestTableWriter::Dbase7({{"LONG_NAME_OF_A_FIELD", 'N', 12, 2, true}, {"I", 'I', 4}})
          .Trailer(std::vector<std::byte>(16, std::byte{7}))
          .Bytes(),
  };
  for (const auto& bytes : tables) {
    DbfHeader header = Parse(bytes);
    // Both lengths are saved before LayOutFields works on the header in place, so the comparison
    // is between what the file said and what the fields alone produce.
    const std::uint16_t headerLength = header.headerLength;
    const std::uint16_t recordLength = header.recordLength;
    engine::LayOutFields(header);
    EXPECT_EQ(header.headerLength, headerLength);
    EXPECT_EQ(header.recordLength, recordLength);
    const std::vector<std::byte> serialized = engine::SerializeDbfHeader(header);
    // Only the first headerLength bytes are compared, because the records and any end marker
    // behind them are not part of the serialized header.
    EXPECT_EQ(serialized, std::vector<std::byte>(bytes.begin(), bytes.begin() + headerLength));
  }
}

struct BadHeaderCase {
  const char* what;
  // Changes the bytes in place and may also shorten or empty them.
  std::function<void(std::vector<std::byte>&)> damage;
  EngineResult code;
  // Looked up as a part of the message, so it need not be the whole text.
  std::string saying;
};

TEST(DbfHeader, RefusesEachKindOfBadHeaderSayingWhatAndWhere) {
  const std::size_t firstDescriptor = 32;
  const std::size_t terminator = 32 + 3 * 32;
  // Each descriptor is 32 bytes, with the name at 0, the type at 11, the length at 16 and the
  // decimals at 17. The type of ZIP, the second field, is therefore at 32 + 32 + 11 = 75.
  const BadHeaderCase cases[] = {
      {"a file too short for a header", [](auto& b) { b.resize(20); }, engine::kNotATable,
       "too short to be a table (20 bytes"},
      {"an empty file", [](auto& b) { b.clear(); }, engine::kNotATable, "too short"},
      {"an unknown version byte", [](auto& b) { b[0] = std::byte{0x02}; }, engine::kNotATable,
       "version byte 0x02"},
      {"a level 7 file shorter than its header",
       [](auto& b) {
         // The version byte is set first, then the cut leaves 50 bytes: enough for the 32 bytes
         // that earlier levels start with, but not for the longer start of level 7. Hence a
         // truncated table, not a file that is no table.
         b[0] = std::byte{0x04};
         b.resize(50);
       },
       engine::kTruncatedTable, "ends inside the table header"},
      {"an encrypted table", [](auto& b) { b[15] = std::byte{1}; }, engine::kNotSupported,
       "encrypted"},
      {"a header length too small for a field", [](auto& b) { Put16(b, 8, 40); },
       engine::kCorruptHeader, "header length in bytes 8-9 (40) is too small"},
      {"a header length beyond the file", [](auto& b) { Put16(b, 8, 60000); },
       engine::kTruncatedTable, "(60000) is beyond the end of the file"},
      {"a wrong record length", [](auto& b) { Put16(b, 10, 42); }, engine::kCorruptHeader,
       "record length in bytes 10-11 (42) does not match the fields, which need 41"},
      {"a record count the file cannot hold", [](auto& b) { b[4] = std::byte{4}; },
       engine::kTruncatedTable, "counts 4 records, but the file holds only 3 whole records"},
      {"an impossible record count",
       [](auto& b) {
         // All four count bytes are set, giving the largest 32-bit number. Multiplied by 41 bytes
         // a record it no longer fits 32 bits, so a wrapped product could make the count look
         // possible.
         for (int i = 4; i < 8; ++i)
           b[static_cast<std::size_t>(i)] = std::byte{0xFF};
       },
       engine::kTruncatedTable, "counts 4294967295 records"},
      {"a file cut inside the last record", [](auto& b) { b.resize(b.size() - 10); },
       engine::kTruncatedTable, "holds only 2 whole records"},
      {"a field without a name", [&](auto& b) { b[firstDescriptor] = std::byte{0}; },
       engine::kBadFieldDescriptor, "Field 1 has no name"},
      {"a field name with control characters",
       [&](auto& b) { b[firstDescriptor + 1] = std::byte{0x07}; }, engine::kBadFieldDescriptor,
       "control characters"},
      {"an unknown field type", [&](auto& b) { b[firstDescriptor + 32 + 11] = std::byte{'Q'}; },
       engine::kBadFieldDescriptor, "Field 2 (ZIP) has the unknown type 'Q'"},
      {"an unprintable field type",
       [&](auto& b) { b[firstDescriptor + 32 + 11] = std::byte{0x01}; },
       engine::kBadFieldDescriptor, "unknown type 0x01"},
      {"a level 7 type in a dBASE IV table",
       [&](auto& b) { b[firstDescriptor + 11] = std::byte{'@'}; }, engine::kBadFieldDescriptor,
       "Field 1 (ID) has the unknown type '@'"},
      {"a number field of length 0", [&](auto& b) { b[firstDescriptor + 16] = std::byte{0}; },
       engine::kBadFieldDescriptor, "Field 1 (ID) has the impossible length 0 for its type 'N'"},
      {"more decimals than digits", [&](auto& b) { b[firstDescriptor + 32 + 17] = std::byte{6}; },
       engine::kBadFieldDescriptor, "impossible length 5 with 6 decimals"},
      {"a date that is not 8 bytes",
       [&](auto& b) {
         // The type changes to a date while the length stays at 28, the value CITY already has;
         // writing it again keeps the case independent of that field's length.
         b[firstDescriptor + 64 + 11] = std::byte{'D'};
         b[firstDescriptor + 64 + 16] = std::byte{28};
       },
       engine::kBadFieldDescriptor, "Field 3 (CITY) has the impossible length 28 for its type 'D'"},
      {"a missing terminator", [&](auto& b) { b[terminator] = std::byte{' '}; },
       engine::kCorruptHeader, "not ended by the byte 0x0D"},
      {"no fields", [&](auto& b) { b[firstDescriptor] = std::byte{0x0D}; }, engine::kCorruptHeader,
       "has no fields"},
  };
  for (const BadHeaderCase& c : cases) {
    // A fresh table for each case keeps one case's damage out of the next.
    std::vector<std::byte> bytes = StreetTable();
    c.damage(bytes);
    try {
      Parse(bytes);
      // Reached only if Parse returned. This failure is not fatal, so the remaining cases still
      // run.
      ADD_FAILURE() << c.what << ": accepted";
    } catch (const EngineFailure& failure) {
      EXPECT_EQ(failure.Code(), c.code) << c.what << ": " << failure.what();
      EXPECT_NE(std::string(failure.what()).find(c.saying), std::string::npos)
          << c.what << ": " << failure.what();
      // Fatal, unlike the checks above, because the next line reads the first entry.
      ASSERT_FALSE(failure.Entries().empty());
      EXPECT_EQ(failure.Entries()[0].context.at(0), "Table: /data/zip.dbf") << c.what;
    }
  }
}

TEST(DbfHeader, NamesTheFieldInTheContextOfAFieldError) {
  std::vector<std::byte> bytes = StreetTable();
  bytes[32 + 32 + 11] = std::byte{'Q'};
  try {
    Parse(bytes);
    FAIL() << "accepted";
  } catch (const EngineFailure& failure) {
    // The whole list is compared, so the table must come before the field and nothing may follow.
    // The field is given by name, although its type could not be read.
    EXPECT_EQ(failure.Entries()[0].context,
              (std::vector<std::string>{"Table: /data/zip.dbf", "Field: ZIP"}));
  }
}

}  // namespace
