#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/FieldChangeRequest.h"
#include "app/frmMain.h"
#include "engine/EngineCalls.h"
#include "engine/Table.h"
#include "support/TestTableWriter.h"

// What the tests of the main window's restructure routines share: the routines themselves (this
// fixture is the window's friend), tables built from code in a folder of the test's own, and
// every restructure request exactly as the engine received it.
class RestructureRoutinesFixture : public testing::Test {
 protected:
  // One restructure request as the engine saw it: the descriptor's 682 bytes, and the bytes of
  // each array it refers to (empty where a reference did not resolve to a lent block).
  struct SeenRequest {
    std::vector<std::byte> descriptor;
    std::vector<std::byte> fieldOperations;
    std::vector<std::byte> fieldDescriptors;
    std::vector<std::byte> indexOperations;
    std::vector<std::byte> indexDescriptors;
  };

  void SetUp() override;
  void TearDown() override;

  static void RestructureField(TTable& table, TField& field, FieldChangeRequest request) {
    TMainForm::RestructureField(table, field, request);
  }
  static void AddPrimaryIndex(TTable& table, std::uint16_t fieldCount) {
    TMainForm::AddPrimaryIndex(table, fieldCount);
  }

  // Fields named after their position: even ones F(9,2) ("F0", "F2", ...), odd ones C(10)
  // ("C1", ...).
  static std::vector<zipfixtest::TestField> NumberedFields(int count);
  // A table of those fields with one record, written as fileName (dBASE IV/5, or level 7).
  void WriteNumberedTable(int fieldCount, bool level7, const std::string& fileName = "ZIP.DBF");

  // A table object on tableName in the test's folder, opened when open is true.
  std::unique_ptr<TTable> Table(const std::string& tableName, bool exclusive, bool open) const;
  std::unique_ptr<TTable> OpenExclusive(const std::string& tableName = "Zip.dbf") const {
    return Table(tableName, true, true);
  }

  std::vector<std::byte> FileBytes(const std::string& fileName = "ZIP.DBF") const;

  zipfixtest::TestFolder folder_;
  std::vector<SeenRequest> seen_;
  // Run by the observer after it has copied a request, before the engine acts on it.
  std::function<void()> whileEngineWorks_;
};

// A request that is zero throughout, as the caller starts one.
FieldChangeRequest ZeroRequest();

// Little-endian reading and writing of a byte block, and a text with its terminating zero.
std::uint32_t Get32(const std::vector<std::byte>& bytes, std::size_t offset);
void Put16(std::vector<std::byte>& bytes, std::size_t offset, std::uint16_t value);
void Put32(std::vector<std::byte>& bytes, std::size_t offset, std::uint32_t value);
void PutText(std::vector<std::byte>& bytes, std::size_t offset, const std::string& text);
template <typename Record>
std::vector<std::byte> BytesOf(const Record& record) {
  const auto* begin = reinterpret_cast<const std::byte*>(&record);
  return {begin, begin + sizeof record};
}

// Equal blocks, or a failure that names the first offset where they differ.
testing::AssertionResult SameBytes(const std::vector<std::byte>& actual,
                                   const std::vector<std::byte>& expected);

// Whether a reference that the engine saw still names a lent block.
bool StillLent(std::uint32_t reference);
