/*
 * Writes and removes the marker file that says an index may be behind its table, and tracks when
 * each is due. BeforeChange sets the mark; Close lifts it after a sync, or leaves that to Rebuilt
 * when a rebuild is owed. A staged index passes through the same states without a marker file.
 */
#include "core/indexes/IndexBehindMark.h"

#include <cerrno>
#include <string>

#include "core/indexes/DeletionFlags.h"
#include "storage/FileTransactionFiles.h"

namespace engine {

namespace {

std::filesystem::path MarkerPathOf(const std::filesystem::path& table) {
  return IndexMarkerPathFor(table.parent_path(), table.filename().string());
}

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
    // An existing marker is reused; any other failure stops the change that needed the mark.
    if (error.ErrorNumber() != EEXIST)
      throw;
    marker = fileSystem.Open(path, OpenMode::kReadWrite);
  }
  const std::string text = "The production index of " + table.filename().string() +
                           " may be behind its records; the next open rebuilds it.\n";
  marker->WriteAt(0, std::as_bytes(std::span(text)));
  marker->Sync();
  marker.reset();
  // Makes the new name itself durable, which syncing the file does not promise.
  fileSystem.SyncFolder(FolderOf(path));
}

void RemoveIndexMarker(FileSystem& fileSystem, const std::filesystem::path& table) {
  const std::filesystem::path path = MarkerPathOf(table);
  try {
    fileSystem.Remove(path);
  } catch (const FileError& error) {
    if (error.ErrorNumber() == ENOENT)
      return;
    throw;
  }
  fileSystem.SyncFolder(FolderOf(path));
}

IndexBehindMark::IndexBehindMark(FileSystem& fileSystem, std::filesystem::path table, File& file,
                                 MdxUpdater& updater, DeletionFlags deletion, bool staged)
    : fileSystem_(fileSystem),
      table_(std::move(table)),
      file_(file),
      updater_(updater),
      deletion_(deletion),
      staged_(staged) {}

void IndexBehindMark::BeforeChange() {
  if (marked_)
    return;
  if (!staged_)
    CreateIndexMarker(fileSystem_, table_);
  // Stays false if creating the marker throws, so no later change can skip it.
  marked_ = true;
}

void IndexBehindMark::Close() {
  // A broken index keeps marked_ set and its marker on disk, even when Close is called again.
  if (!marked_ || broken_)
    return;
  file_.Sync();
  // The index is flushed but still wrong for its unique tags, so the mark outlives this call and
  // RebuildOwed stays true.
  if (rebuildOwed_)
    return;
  if (!staged_)
    RemoveIndexMarker(fileSystem_, table_);
  marked_ = false;
}

// Call only after the new index is in place: from here nothing tells the next open to rebuild.
void IndexBehindMark::Rebuilt() {
  if (!staged_)
    RemoveIndexMarker(fileSystem_, table_);
  marked_ = false;
  rebuildOwed_ = false;
}

}  // namespace engine
