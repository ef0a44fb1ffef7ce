#include "storage/FileTransactionRecord.h"

#include <gtest/gtest.h>

#include "support/TestTableWriter.h"

namespace {

using engine::DecodeFileTransactionRecord;
using engine::EncodeFileTransactionRecord;
using engine::FileTransactionRecord;
using zipfixtest::Bytes;

FileTransactionRecord SampleRecord() {
  FileTransactionRecord record;
  record.replacements = {{"zip.dbf", "zip.dbf.~rebuild-new"},
                         {"/data/elsewhere/real.mdx", "/data/elsewhere/real.mdx.~rebuild-new"}};
  record.patches = {{"zip.dbf", 28, Bytes(std::string_view("\0", 1)), Bytes("\x01")},
                    {"zip.dbf", 0x1'0000'0020, Bytes("old bytes"), Bytes("new bytes")}};
  record.removals = {{"zip.dbt"}};
  return record;
}

TEST(FileTransactionRecord, ReadsBackWhatWasWritten) {
  for (const FileTransactionRecord& record : {SampleRecord(), FileTransactionRecord{}}) {
    const std::optional<FileTransactionRecord> decoded =
        DecodeFileTransactionRecord(EncodeFileTransactionRecord(record));
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(*decoded, record);
  }
}

// A crash can leave any prefix of the record on disk, and a bad sector any bytes: none of them
// may pass for a whole record, or recovery would finish a change that never reached its commit.
TEST(FileTransactionRecord, EveryTornOrDamagedRecordIsRefused) {
  const std::vector<std::byte> whole = EncodeFileTransactionRecord(SampleRecord());
  for (std::size_t length = 0; length < whole.size(); ++length)
    EXPECT_FALSE(DecodeFileTransactionRecord(std::span(whole).first(length))) << length;
  for (std::size_t at = 0; at < whole.size(); ++at) {
    for (const std::byte flip : {std::byte{0x01}, std::byte{0x80}}) {
      std::vector<std::byte> damaged = whole;
      damaged[at] ^= flip;
      EXPECT_FALSE(DecodeFileTransactionRecord(damaged)) << at;
    }
  }
  std::vector<std::byte> longer = whole;
  longer.push_back(std::byte{0});
  EXPECT_FALSE(DecodeFileTransactionRecord(longer));
}

}  // namespace
