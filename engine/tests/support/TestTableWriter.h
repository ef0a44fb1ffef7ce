#pragma once

// Test support shared by the engine's tests (and the fuzz corpus): a writer that builds dBASE and
// FoxPro tables byte by byte from the published format, independently of the engine's own
// format code, so that the tests check the engine against files it did not write; and the
// folder for them (TestFolder.h).

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "support/TestFolder.h"

namespace zipfixtest {

struct TestField {
  std::string name;
  char type = 'C';  // the type letter as stored
  int length = 1;
  int decimals = 0;
  bool indexFlag = false;
};

// Builds one table file. Values are given as text: character values are stored left-aligned,
// numbers (N, F) right-aligned, dates, logicals and memo block numbers as given; level 7 longs
// (I, +) and doubles (O) and FoxPro integers (I) and doubles (B) from their decimal text; an empty
// text stores the field's blank value.
class TestTableWriter {
 public:
  TestTableWriter(std::uint8_t version, std::vector<TestField> fields);

  static TestTableWriter Dbase3(std::vector<TestField> fields) { return {0x03, std::move(fields)}; }
  // dBASE IV/5: the shared version byte with a language driver, as dBASE 5 writes it.
  static TestTableWriter Dbase4(std::vector<TestField> fields);
  static TestTableWriter Dbase7(std::vector<TestField> fields) { return {0x04, std::move(fields)}; }
  static TestTableWriter VisualFoxPro(std::vector<TestField> fields) {
    return {0x30, std::move(fields)};
  }

  TestTableWriter& Add(std::vector<std::string> values, bool deleted = false);
  // A record given as its stored bytes after the deletion flag.
  TestTableWriter& AddStored(const std::string& storedFields, bool deleted = false);

  TestTableWriter& ProductionIndexFlag(std::uint8_t flag);
  TestTableWriter& LanguageDriver(std::uint8_t driver);
  TestTableWriter& LastUpdate(std::uint8_t year, std::uint8_t month, std::uint8_t day);
  // Bytes between the descriptors' terminator and the first record (level 7 field properties,
  // Visual FoxPro's 263-byte backlink, which this writer adds by itself).
  TestTableWriter& Trailer(std::vector<std::byte> trailer);
  // Leaves out the 0x1A after the last record, as some writers do.
  TestTableWriter& WithoutEndMarker();

  std::size_t HeaderLength() const;
  std::size_t RecordLength() const;
  std::size_t RecordCount() const { return records_.size(); }
  std::vector<std::byte> Bytes() const;
  void WriteTo(const std::filesystem::path& path) const;

 private:
  bool Level7() const { return version_ == 0x04 || version_ == 0x8C; }
  bool FoxPro() const;
  std::string Encode(const TestField& field, const std::string& value) const;

  std::uint8_t version_;
  std::vector<TestField> fields_;
  std::vector<std::string> records_;  // stored bytes, deletion flag first
  std::uint8_t productionIndexFlag_ = 0;
  std::uint8_t languageDriver_ = 0;
  std::uint8_t lastUpdate_[3] = {126, 1, 15};
  std::vector<std::byte> trailer_;
  bool endMarker_ = true;
};

std::vector<std::byte> ReadFileBytes(const std::filesystem::path& path);
void WriteFileBytes(const std::filesystem::path& path, std::span<const std::byte> bytes);
std::string ReadFileText(const std::filesystem::path& path);
void WriteFileText(const std::filesystem::path& path, std::string_view text);
// The characters of text as bytes.
std::vector<std::byte> Bytes(std::string_view text);

// The dBASE 5 fixture (TESTGEN.DBF, .DBT, .MDX: a table written by dBASE 5 itself): whether it
// is on this machine, and a writable copy of it in folder.
bool Dbase5FixtureAvailable();
void CopyDbase5Fixture(const std::filesystem::path& folder);

}  // namespace zipfixtest
