/*
 * Works on names alone, without touching the disk: a staged file is recognized by stripping its
 * suffix and testing whether the rest names a table file.
 */
#include "storage/FileTransactionFiles.h"

#include <string>

#include "common/AsciiText.h"

namespace engine {

std::string_view TableStem(std::string_view tableFileName) {
  // Without a dot, rfind gives npos and the whole name is the stem; "a.b.dbf" gives "a.b".
  return tableFileName.substr(0, tableFileName.rfind('.'));
}

bool IsTableFile(std::string_view name, std::string_view tableFileName) {
  const std::string_view stem = TableStem(tableFileName);
  // The size test comes first: it demands a character after the dot and keeps the index below in
  // range.
  if (name.size() < stem.size() + 2 || !EqualIgnoringCase(name.substr(0, stem.size()), stem) ||
      name[stem.size()] != '.')
    return false;
  // Keeps staged files out: "zip.dbf.~rebuild-new" leaves "dbf.~rebuild-new", which has a dot.
  return name.substr(stem.size() + 1).find('.') == std::string_view::npos;
}

bool IsTemporaryOf(std::string_view name, std::string_view tableFileName) {
  return name.ends_with(kTemporarySuffix) &&
         IsTableFile(name.substr(0, name.size() - kTemporarySuffix.size()), tableFileName);
}

bool IsRecordOf(std::string_view name, std::string_view tableFileName) {
  return name.ends_with(kRecordSuffix) &&
         EqualIgnoringCase(name.substr(0, name.size() - kRecordSuffix.size()), tableFileName);
}

std::filesystem::path TemporaryPathFor(const std::filesystem::path& resolvedTarget) {
  std::filesystem::path temporary = resolvedTarget;
  temporary += kTemporarySuffix;
  return temporary;
}

std::filesystem::path RetiredPathFor(const std::filesystem::path& resolvedTarget, int number) {
  // The target's extension is dropped, so zip.dbf and zip.mdx with number 1 share
  // "zip.~1.~rebuild-new"; numbers must differ across a table's targets. IsTemporaryOf accepts
  // "~1" as the extension.
  const std::string name = std::string(TableStem(resolvedTarget.filename().string())) + ".~" +
                           std::to_string(number) + std::string(kTemporarySuffix);
  return resolvedTarget.parent_path() / name;
}

std::filesystem::path RecordPathFor(const std::filesystem::path& folder,
                                    std::string_view tableFileName) {
  return folder / (std::string(tableFileName) + std::string(kRecordSuffix));
}

std::filesystem::path IndexMarkerPathFor(const std::filesystem::path& folder,
                                         std::string_view tableFileName) {
  return folder / (std::string(tableFileName) + std::string(kIndexMarkerSuffix));
}

}  // namespace engine
