/*
 * Opens a table's production index for upkeep, and keeps a marker file beside the table while that
 * index may be behind the records. The constructor reads the tags, checks that their keys can be
 * made here and opens the index for writing; MakeMaintainers then builds one maintainer per tag on
 * this object. BeforeChange has to run before the first index change and Close after the last,
 * because the marker may go only once the index is synced.
 */
#include "core/TableIndexes.h"

#include <cerrno>
#include <string_view>

#include "core/EngineFailure.h"
#include "core/EngineResultCodes.h"
#include "core/MdxMaintainer.h"
#include "storage/FileTransactionFiles.h"

namespace engine {

namespace {

std::filesystem::path MarkerPathOf(const std::filesystem::path& table) {
  return IndexMarkerPathFor(table.parent_path(), table.filename().string());
}

// A bare name such as "zip.dbf" has an empty parent path, which cannot be synced as a folder, so
// "." stands in for it.
std::filesystem::path FolderOf(const std::filesystem::path& path) {
  return path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
}

}  // namespace

bool IndexMarkerExists(FileSystem& fileSystem, const std::filesystem::path& table) {
  return fileSystem.Status(MarkerPathOf(table)).exists;
}

void CreateIndexMarker(FileSystem& fileSystem, const std::filesystem::path& table) {
  const std::filesystem::path path = MarkerPathOf(table);
  std::unique_ptr<File> marker;
  try {
    marker = fileSystem.Open(path, OpenMode::kCreateNew);
  } catch (const FileError& error) {
    // A marker left from earlier is no error: it is opened and written again, and then synced like
    // a new one.
    if (error.ErrorNumber() != EEXIST)
      throw;
    marker = fileSystem.Open(path, OpenMode::kReadWrite);
  }
  const std::string text = "The production index of " + table.filename().string() +
                           " may be behind its records; the next open rebuilds it.\n";
  marker->WriteAt(0, std::as_bytes(std::span(text)));
  marker->Sync();
  marker.reset();
  // Syncing the file secures its contents, not its name in the folder; without this a crash could
  // lose the marker although it was written.
  fileSystem.SyncFolder(FolderOf(path));
}

void RemoveIndexMarker(FileSystem& fileSystem, const std::filesystem::path& table) {
  const std::filesystem::path path = MarkerPathOf(table);
  try {
    fileSystem.Remove(path);
  } catch (const FileError& error) {
    // A marker that is already gone is the wanted result, and with nothing removed there is no
    // folder change to sync.
    if (error.ErrorNumber() == ENOENT)
      return;
    throw;
  }
  fileSystem.SyncFolder(FolderOf(path));
}

TableIndexes::TableIndexes(FileSystem& fileSystem, const TableFiles& files, const DbfHeader& header)
    : fileSystem_(fileSystem), table_(files.table) {
  // The table must have an .mdx: the path is dereferenced without a check.
  const std::filesystem::path& path = *files.mdx;
  const ProductionIndex index = ReadProductionIndex(fileSystem, path);
  tags_ = EvaluateTags(index, header.fields, header.recordCount);
  for (std::size_t t = 0; t < tags_.size(); ++t) {
    // Relies on EvaluateTags keeping the order of index.tags, so that t names the same tag in
    // both.
    const MdxTag& stored = index.tags[t];
    const IndexKeyDefinition& key = tags_[t].key;
    // The keys this engine makes must be those the tag holds, or it could not find them again.
    if (key.Type() != stored.keyType || key.KeyLength() != stored.keyLength)
      throw EngineFailure(kNotSupported,
                          "The index tag " + stored.name + " holds keys of " +
                              std::to_string(stored.keyLength) + " bytes of type '" +
                              stored.keyTypeLetter + "', but its key " + stored.expression +
                              " makes keys of another kind from the table's fields, so this "
                              "engine changes nothing in the table.",
                          {TableContext(path)});
    hasPrimary_ = hasPrimary_ || stored.primary;
  }
  // Always throws, so the code after a call to it runs only when the index is writable. A mode of
  // 0444 gives 0 under the mask 0222 and is refused before the open is tried.
  const auto readOnly = [&](const std::string& why) {
    throw EngineFailure(
        kTableReadOnly,
        "The index file cannot be written (" + why + "), so the table is open for reading only.",
        {TableContext(path)});
  };
  // Root may write any file, so a file without a write bit is taken at its word.
  if ((fileSystem.Status(path).mode & 0222) == 0)
    readOnly("it is read-only");
  try {
    file_ = fileSystem.Open(path, OpenMode::kReadWrite);
  } catch (const FileError& error) {
    readOnly(error.what());
  }
  // Made last because the updater works on *file_, which must stay open as long as it is used.
  updater_ = TranslatingIndexFailures(path, [&] { return std::make_unique<MdxUpdater>(*file_); });
}

// Does not call Close, so an object dropped without it leaves its marker in place.
TableIndexes::~TableIndexes() = default;

std::vector<std::unique_ptr<IndexMaintainer>> TableIndexes::MakeMaintainers() {
  std::vector<std::unique_ptr<IndexMaintainer>> maintainers;
  for (std::size_t t = 0; t < tags_.size(); ++t) {
    const MdxTagDefinition& definition = tags_[t].definition;
    // The tag is addressed by its position t, and primary tags are handed over with the same flag
    // as unique ones.
    maintainers.push_back(std::make_unique<MdxMaintainer>(*this, t, definition.name, tags_[t].key,
                                                          definition.unique || definition.primary));
  }
  return maintainers;
}

void TableIndexes::BeforeChange() {
  if (marked_)
    return;
  CreateIndexMarker(fileSystem_, table_);
  // Set only after the marker is durable; if creating it throws, the next change tries again.
  marked_ = true;
}

void TableIndexes::Close() {
  // Without a change there is no marker to remove; after a broken one it must stay, so that the
  // next open rebuilds the index.
  if (!marked_ || broken_)
    return;
  // The sync has to come before the removal: otherwise a crash between them could leave a stale
  // index with no marker.
  file_->Sync();
  RemoveIndexMarker(fileSystem_, table_);
  marked_ = false;
}

}  // namespace engine
