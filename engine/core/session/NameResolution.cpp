/*
 * Finds a table and its companion files (.mdx, .dbt, .fpt, .cdx) in a folder by name, preferring
 * an exact match and otherwise ignoring letter case. ResolveTableFiles checks the name, lists the
 * folder once and runs the table and each companion through FindEntry on that listing. If the
 * table is a symbolic link, companions still missing are then sought beside its target. A missing
 * companion is left empty, while a missing table or an ambiguous name throws EngineFailure.
 */
#include "core/session/NameResolution.h"

#include <algorithm>
#include <vector>

#include "common/AsciiText.h"
#include "core/session/EngineFailure.h"
#include "core/session/EngineResultCodes.h"
#include "storage/FileSystem.h"

namespace engine {

namespace {

// The companion of a table: the table's own file name with another extension.
std::string CompanionName(const std::string& tableFile, std::string_view extension) {
  // Only the last extension is replaced: "sales.2.DBF" with ".mdx" gives "sales.2.mdx". A name
  // without a dot just gets the extension added.
  const std::size_t dot = tableFile.rfind('.');
  return (dot == std::string::npos ? tableFile : tableFile.substr(0, dot)) + std::string(extension);
}

std::optional<std::filesystem::path> FindCompanion(FileSystem& files,
                                                   const std::filesystem::path& folder,
                                                   std::span<const std::string> entries,
                                                   const std::string& tableFile,
                                                   std::string_view extension) {
  // The built name may differ in case from the one on disk, which FindEntry allows for. It also
  // throws when two entries match, so an ambiguous companion stops the table from being opened.
  const auto entry = FindEntry(entries, CompanionName(tableFile, extension), folder);
  if (!entry)
    return std::nullopt;
  std::filesystem::path path = folder / *entry;
  // A folder that happens to bear the companion's name counts as no companion.
  if (!files.Status(path).isRegularFile)
    return std::nullopt;
  return path;
}

}  // namespace

std::optional<std::string> FindEntry(std::span<const std::string> entries, std::string_view name,
                                     const std::filesystem::path& folder) {
  // The exact pass comes first so that "orders.dbf" can be opened beside "ORDERS.DBF". Without it,
  // the loop below would call the two ambiguous.
  if (std::find(entries.begin(), entries.end(), name) != entries.end())
    return std::string(name);
  const std::string* match = nullptr;
  for (const std::string& entry : entries) {
    if (!EqualIgnoringCase(entry, name))
      continue;
    // The loop runs on after the first match for this check: a second match means the choice would
    // be arbitrary.
    if (match != nullptr)
      throw EngineFailure(kAmbiguousName,
                          "More than one file matches '" + std::string(name) +
                              "' without regard to letter case: '" + *match + "' and '" + entry +
                              "'.",
                          {FolderContext(folder)});
    match = &entry;
  }
  if (match == nullptr)
    return std::nullopt;
  return *match;
}

// With /data/a.dbf linking to /store/b.dbf, this gives /store, not /data.
std::filesystem::path CompanionFolder(FileSystem& files, const std::filesystem::path& table) {
  return files.ResolveLinks(table).parent_path();
}

TableFiles ResolveTableFiles(FileSystem& files, const std::filesystem::path& folder,
                             std::string_view tableName) {
  if (tableName.empty())
    throw EngineFailure(kInvalidTableName, "No table name was given.", {FolderContext(folder)});
  // The name is looked up among the folder's entries, so it can only be a plain file name.
  if (tableName.find('/') != std::string_view::npos ||
      tableName.find('\0') != std::string_view::npos || tableName == "." || tableName == "..")
    throw EngineFailure(kInvalidTableName,
                        "'" + std::string(tableName) + "' is not the name of a file in a folder.",
                        {FolderContext(folder)});
  std::string wanted(tableName);
  // "orders" becomes "orders.dbf", but "orders.old" already has an extension and is looked up as
  // it stands.
  if (std::filesystem::path(wanted).extension().empty())
    wanted += ".dbf";

  std::vector<std::string> entries;
  try {
    entries = files.ListFolder(folder);
  } catch (const FileError& error) {
    // ResultForFileError reads a missing path as a missing table, but here the path was the
    // folder, so that one code is exchanged. Other codes pass unchanged.
    throw EngineFailure(
        ResultForFileError(error) == kTableNotFound ? kFolderNotFound : ResultForFileError(error),
        error.what(), {FolderContext(folder)});
  }
  // In name order, so that a message naming entries does not depend on the listing's order.
  std::sort(entries.begin(), entries.end());

  const auto tableEntry = FindEntry(entries, wanted, folder);
  if (!tableEntry)
    throw EngineFailure(kTableNotFound, "There is no file named '" + wanted + "' in the folder.",
                        {FolderContext(folder)});
  TableFiles found;
  // Built from the entry as the folder spells it, not as the caller typed it, so the path also
  // works where file names are case-sensitive.
  found.table = folder / *tableEntry;
  if (!files.Status(found.table).isRegularFile)
    throw EngineFailure(kTableNotFound, "'" + *tableEntry + "' is not a file.",
                        {TableContext(found.table)});
  found.mdx = FindCompanion(files, folder, entries, *tableEntry, ".mdx");
  found.dbt = FindCompanion(files, folder, entries, *tableEntry, ".dbt");
  found.fpt = FindCompanion(files, folder, entries, *tableEntry, ".fpt");
  found.cdx = FindCompanion(files, folder, entries, *tableEntry, ".cdx");

  // A table file that is a symbolic link has its companions beside the file it leads to, under
  // that file's name, where every other reader of that table looks for them; one beside the link
  // under the link's name still comes first.
  const std::filesystem::path target = files.ResolveLinks(found.table);
  const std::filesystem::path home = target.parent_path();
  const std::string targetName = target.filename().string();
  // The folder is resolved as well, so a table reached through a linked folder does not by itself
  // count as moved. The name is compared for links within one folder: with a.dbf leading to b.dbf
  // beside it, only the names differ.
  if (home != files.ResolveLinks(folder) || targetName != *tableEntry) {
    std::vector<std::string> homeEntries;
    try {
      homeEntries = files.ListFolder(home);
    } catch (const FileError& error) {
      throw EngineFailure(ResultForFileError(error), error.what(), {FolderContext(home)});
    }
    std::sort(homeEntries.begin(), homeEntries.end());
    for (auto [companion, extension] : {std::pair{&found.mdx, ".mdx"},
                                        {&found.dbt, ".dbt"},
                                        {&found.fpt, ".fpt"},
                                        {&found.cdx, ".cdx"}}) {
      // Filled one by one: if a.dbf links to b.dbf and only a.mdx lies beside the link, a.mdx is
      // kept and b.dbt can still be taken from the target's folder.
      if (!*companion)
        *companion = FindCompanion(files, home, homeEntries, targetName, extension);
    }
  }
  return found;
}

}  // namespace engine
