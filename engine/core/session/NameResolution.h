#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace engine {

class FileSystem;

// File names match without regard to letter case, as on the platform the tables come from, even
// on a case-sensitive file system: an entry with the exact spelling wins; otherwise exactly one
// entry equal ignoring case is the match; more than one is an ambiguous name, which the engine
// refuses (EngineFailure naming both entries) rather than guess.
std::optional<std::string> FindEntry(std::span<const std::string> entries, std::string_view name,
                                     const std::filesystem::path& folder);

// A table file and the companion files found beside it by the same rule.
struct TableFiles {
  std::filesystem::path table;
  std::optional<std::filesystem::path> mdx;  // production index
  std::optional<std::filesystem::path> dbt;  // dBASE memo
  std::optional<std::filesystem::path> fpt;  // FoxPro memo
  std::optional<std::filesystem::path> cdx;  // FoxPro structural index

  bool HasFoxProCompanion() const { return fpt.has_value() || cdx.has_value(); }
};

// The folder where the table file lives: the folder of the file it leads to, when it is a symbolic
// link. Companion files made for the table go there.
std::filesystem::path CompanionFolder(FileSystem& files, const std::filesystem::path& table);

// Finds tableName (".dbf" is added when it has no extension) and its companions in folder.
// Companions are looked for beside the table file and then, for a symbolic link, beside the file
// it leads to, under the table's name. Throws EngineFailure when the name is not a plain file name,
// the folder cannot be listed, the table is missing or not a file, or a name is ambiguous.
TableFiles ResolveTableFiles(FileSystem& files, const std::filesystem::path& folder,
                             std::string_view tableName);

}  // namespace engine
