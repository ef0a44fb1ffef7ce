#pragma once

// Helpers shared by the index tests: keys from text, writing an index from lists of entries, and
// running Perl's XBase index_dump on a file.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "mdx/IndexKey.h"
#include "mdx/MdxEntryList.h"
#include "mdx/MdxWriter.h"
#include "storage/FileSystem.h"
#include "support/TestFolder.h"

namespace zipfixtest {

using Key = std::vector<std::byte>;
using Entry = std::pair<Key, std::uint32_t>;

inline Key CharacterKey(std::string_view text, std::size_t length) {
  Key key(length);
  engine::EncodeCharacterKey(text, key);
  return key;
}

inline Key NumericKey(std::string_view text) {
  Key key(engine::kNumericKeyLength);
  engine::EncodeNumericKey(text, std::span<std::byte, engine::kNumericKeyLength>(key));
  return key;
}

inline Key DateKey(std::string_view text) {
  Key key(engine::kDateKeyLength);
  engine::EncodeDateKey(text, std::span<std::byte, engine::kDateKeyLength>(key));
  return key;
}

inline Key Bytes(std::initializer_list<int> values) {
  Key bytes;
  for (int value : values)
    bytes.push_back(static_cast<std::byte>(value));
  return bytes;
}

inline engine::MdxTagDefinition TagOf(std::string name, std::string expression,
                                      engine::IndexKeyType type, std::uint16_t keyLength,
                                      bool unique = false) {
  engine::MdxTagDefinition tag;
  tag.name = std::move(name);
  tag.expression = std::move(expression);
  tag.keyType = type;
  tag.keyLength = keyLength;
  tag.unique = unique;
  tag.singleField = true;
  return tag;
}

// A tag that refuses a key held twice: the table's primary index.
inline engine::MdxTagDefinition PrimaryTagOf(std::string name, std::string expression,
                                             engine::IndexKeyType type, std::uint16_t keyLength) {
  engine::MdxTagDefinition tag = TagOf(std::move(name), std::move(expression), type, keyLength);
  tag.primary = true;
  return tag;
}

inline engine::MdxWriteOptions OptionsFor(std::string tableName) {
  engine::MdxWriteOptions options;
  options.tableName = std::move(tableName);
  options.languageDriver = 0x1B;
  options.date = engine::MdxDate{2026, 7, 24};
  return options;
}

// Writes an index at path with the tags and, for each, its entries in the order given.
inline void WriteIndex(const std::filesystem::path& path,
                       const std::vector<engine::MdxTagDefinition>& tags,
                       const std::vector<std::vector<Entry>>& entries,
                       engine::MdxWriteOptions options = OptionsFor("TEST")) {
  engine::MdxWriter writer(engine::FileSystem::System(), path, std::move(options), tags);
  for (std::size_t t = 0; t < entries.size(); ++t) {
    for (const Entry& entry : entries[t])
      writer.Add(t, entry.first, entry.second);
  }
  writer.Finish();
}

inline engine::MdxEntryList EntryListOf(const std::vector<Entry>& entries, std::size_t keyLength) {
  engine::MdxEntryList list(keyLength);
  for (const Entry& entry : entries)
    list.Add(entry.first, entry.second);
  return list;
}

inline std::vector<std::byte> ReadAll(const std::filesystem::path& path) {
  auto file = engine::FileSystem::System().Open(path, engine::OpenMode::kReadOnly);
  std::vector<std::byte> bytes(file->Size());
  file->ReadAt(0, bytes);
  return bytes;
}

inline void WriteAll(const std::filesystem::path& path, const std::vector<std::byte>& bytes) {
  std::filesystem::remove(path);
  auto file = engine::FileSystem::System().Open(path, engine::OpenMode::kCreateNew);
  file->WriteAt(0, bytes);
}

// Copies TESTGEN.MDX, written by dBASE 5 itself, into folder as name; false when the fixture is
// not on this machine.
inline bool CopyDbase5Index(const TestFolder& folder, const std::string& name) {
  const std::filesystem::path fixture =
      std::filesystem::path(ZIPFIX_FIXTURES_DIR) / "dbase5-testgen" / "TESTGEN.MDX";
  if (!std::filesystem::exists(fixture))
    return false;
  std::filesystem::copy_file(fixture, folder / name);
  std::filesystem::permissions(folder / name, std::filesystem::perms::owner_write,
                               std::filesystem::perm_options::add);
  return true;
}

inline bool HaveIndexDump() {
  return std::system("command -v index_dump >/dev/null 2>&1") == 0;
}

// The lines index_dump prints for the file (the tag names) or for one tag (its entries, "key
// record" in index order), with a last line "exit N" when it fails.
inline std::vector<std::string> IndexDump(const std::filesystem::path& file,
                                          const std::string& tag = "") {
  std::string command = "index_dump '" + file.string() + "'";
  if (!tag.empty())
    command += " " + tag;
  command += " 2>&1";
  std::vector<std::string> lines;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr)
    return {"exit popen"};
  std::string line;
  for (int c; (c = std::fgetc(pipe)) != EOF;) {
    if (c == '\n') {
      lines.push_back(line);
      line.clear();
    } else {
      line += static_cast<char>(c);
    }
  }
  if (!line.empty())
    lines.push_back(line);
  const int status = ::pclose(pipe);
  if (status != 0)
    lines.push_back("exit " + std::to_string(status));
  return lines;
}

}  // namespace zipfixtest
