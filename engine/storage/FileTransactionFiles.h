#pragma once

// The names a file transaction gives the files it leaves beside a table while it works, and the
// rules that say which files of a folder belong to a table. Recovery finds an interrupted
// transaction's leftovers by these names alone, so they are kept in one place.

#include <filesystem>
#include <string>
#include <string_view>

namespace engine {

// New contents of a target while they are staged: "<target file name>.~rebuild-new", beside the
// file the target resolves to.
inline constexpr std::string_view kTemporarySuffix = ".~rebuild-new";
// The recovery record: "<table file name>.~rebuild-journal", beside the table.
inline constexpr std::string_view kRecordSuffix = ".~rebuild-journal";
// The mark that a table's production index may be behind its records, left while posts change
// them: "<table file name>.~rebuild-index", beside the table. The next open rebuilds the index.
inline constexpr std::string_view kIndexMarkerSuffix = ".~rebuild-index";

// "zip" for "zip.dbf": the part of a table file name its companions share.
std::string_view TableStem(std::string_view tableFileName);

// Whether name is one of the table's own files: the stem, a dot, and an extension without dots
// ("zip.dbf", "ZIP.MDX", "zip.dbt"), matched without regard to letter case.
bool IsTableFile(std::string_view name, std::string_view tableFileName);

// Whether name is the staged new contents of one of the table's files.
bool IsTemporaryOf(std::string_view name, std::string_view tableFileName);

// Whether name is the table's recovery record.
bool IsRecordOf(std::string_view name, std::string_view tableFileName);

std::filesystem::path TemporaryPathFor(const std::filesystem::path& resolvedTarget);
// Where staged contents that newer ones replace go while the transaction still reads them:
// "<stem>.~<number>.~rebuild-new" beside the target, which recovery takes for staged contents
// like any other. A file removed while it is open keeps its name until it is closed where the
// system lacks POSIX deletion (Windows on FAT and network shares), so the target's own temporary
// name is freed by a rename.
std::filesystem::path RetiredPathFor(const std::filesystem::path& resolvedTarget, int number);
std::filesystem::path RecordPathFor(const std::filesystem::path& folder,
                                    std::string_view tableFileName);
std::filesystem::path IndexMarkerPathFor(const std::filesystem::path& folder,
                                         std::string_view tableFileName);

}  // namespace engine
