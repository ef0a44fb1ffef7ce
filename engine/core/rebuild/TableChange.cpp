#include "core/rebuild/TableChange.h"

#include <cerrno>
#include <stdexcept>

#include "core/rebuild/IndexCreation.h"
#include "core/session/EngineFailure.h"
#include "core/session/EngineResultCodes.h"
#include "storage/FileTransactionFiles.h"

namespace engine {

namespace {

constexpr std::size_t kCopyBlockBytes = std::size_t{1} << 20;

// A file that another object owns (the transaction, or the change's hold on the table), lent to
// whoever opens it through the view. It is named for the table's file it stands for. The change
// holds the locks, and Commit flushes every staged file once: a lent file neither locks nor
// flushes. Asked to flush, it starts the writing back instead, so that the work of the steps still
// to come overlaps it and the commit's flush finds less to wait for.
class LentFile final : public File {
 public:
  LentFile(File& file, std::filesystem::path name) : file_(file), name_(std::move(name)) {}

  const std::filesystem::path& Path() const override { return name_; }
  std::uint64_t Size() override { return file_.Size(); }
  void ReadAt(std::uint64_t offset, std::span<std::byte> into) override {
    file_.ReadAt(offset, into);
  }
  void WriteAt(std::uint64_t offset, std::span<const std::byte> bytes) override {
    file_.WriteAt(offset, bytes);
  }
  void Truncate(std::uint64_t size) override { file_.Truncate(size); }
  void Sync() override { file_.FlushInBackground(); }
  void FlushInBackground() noexcept override { file_.FlushInBackground(); }
  void DropCachedRange(std::uint64_t offset, std::uint64_t length) noexcept override {
    file_.DropCachedRange(offset, length);
  }
  bool TryLock(LockMode) override { return true; }
  std::unique_ptr<MappedRegion> Map(std::uint64_t offset, std::size_t length,
                                    bool writable) override {
    return file_.Map(offset, length, writable);
  }

 private:
  File& file_;
  std::filesystem::path name_;
};

}  // namespace

// The table's files as the change has them so far. Reading one gives its staged contents where
// a step replaced it, else the file itself; opening one for writing stages a copy first. Every
// other path is the file system's own.
class TableChange::StagedView final : public FileSystem {
 public:
  explicit StagedView(TableChange& change)
      : change_(change),
        base_(change.fileSystem_),
        tableName_(change.files_.table.filename().string()),
        resolvedTable_(base_.ResolveLinks(change.files_.table)) {}

  std::unique_ptr<File> Open(const std::filesystem::path& path, OpenMode mode) override {
    if (!IsTableFile(path))
      return base_.Open(path, mode);
    FileTransaction& transaction = change_.transaction_;
    if (File* staged = transaction.StagedFor(path)) {
      if (mode == OpenMode::kCreateNew)
        throw FileError("Creating", path, EEXIST);
      return std::make_unique<LentFile>(*staged, path);
    }
    const bool isTable = base_.ResolveLinks(path) == resolvedTable_;
    if (mode == OpenMode::kReadOnly) {
      if (isTable)  // a second descriptor of the table, once closed, would drop its locks
        return std::make_unique<LentFile>(*change_.held_->file, path);
      return base_.Open(path, mode);
    }
    if (mode == OpenMode::kCreateNew && base_.Status(path).exists)
      throw FileError("Creating", path, EEXIST);
    std::unique_ptr<File> source;
    File* from = nullptr;
    if (isTable) {
      from = change_.held_->file.get();
    } else if (mode == OpenMode::kReadWrite) {
      source = base_.Open(path, OpenMode::kReadOnly);
      from = source.get();
    }
    File& staged = transaction.Replace(path);
    if (from != nullptr)
      CopyContents(*from, staged);
    return std::make_unique<LentFile>(staged, path);
  }

  void Rename(const std::filesystem::path& from, const std::filesystem::path& to) override {
    RefuseTableFile(from);
    RefuseTableFile(to);
    base_.Rename(from, to);
  }
  void Remove(const std::filesystem::path& path) override {
    RefuseTableFile(path);
    base_.Remove(path);
  }
  void SyncFolder(const std::filesystem::path& folder) override { base_.SyncFolder(folder); }
  std::vector<std::string> ListFolder(const std::filesystem::path& folder) override {
    return base_.ListFolder(folder);
  }
  FileStatus Status(const std::filesystem::path& path) override {
    if (IsTableFile(path) && change_.transaction_.StagedFor(path) != nullptr) {
      // A staged file takes the permissions and owner of the file it replaces, or the table's.
      FileStatus status = base_.Status(path);
      if (!status.exists)
        status = base_.Status(change_.files_.table);
      return status;
    }
    return base_.Status(path);
  }
  void SetMode(const std::filesystem::path& path, mode_t mode) override {
    RefuseTableFile(path);
    base_.SetMode(path, mode);
  }
  void SetOwner(const std::filesystem::path& path, uid_t owner, gid_t group) override {
    RefuseTableFile(path);
    base_.SetOwner(path, owner, group);
  }
  std::filesystem::path ResolveLinks(const std::filesystem::path& path) override {
    return base_.ResolveLinks(path);
  }
  bool CanWrite(const std::filesystem::path& path) override {
    if (IsTableFile(path) && change_.transaction_.StagedFor(path) != nullptr)
      return true;
    return base_.CanWrite(path);
  }

 private:
  bool IsTableFile(const std::filesystem::path& path) {
    if (!engine::IsTableFile(path.filename().string(), tableName_))
      return false;
    const std::filesystem::path folder = base_.ResolveLinks(path).parent_path();
    return folder == resolvedTable_.parent_path() || folder == base_.ResolveLinks(change_.folder_);
  }

  void RefuseTableFile(const std::filesystem::path& path) {
    if (IsTableFile(path))
      throw std::logic_error(
          "During a table change only its transaction moves the table's files: " + path.string());
  }

  static void CopyContents(File& from, File& to) {
    const std::uint64_t size = from.Size();
    std::vector<std::byte> block(
        static_cast<std::size_t>(std::min<std::uint64_t>(size, kCopyBlockBytes)));
    for (std::uint64_t offset = 0; offset < size; offset += block.size()) {
      const std::span<std::byte> part = std::span(block).first(
          static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), size - offset)));
      from.ReadAt(offset, part);
      to.WriteAt(offset, part);
    }
  }

  TableChange& change_;
  FileSystem& base_;
  std::string tableName_;
  std::filesystem::path resolvedTable_;
};

TableChange::TableChange(FileSystem& fileSystem, std::filesystem::path folder, TableFiles files,
                         std::shared_ptr<OpenTableFile> held)
    : fileSystem_(fileSystem),
      folder_(std::move(folder)),
      files_(std::move(files)),
      held_(std::move(held)),
      transaction_(fileSystem_, folder_, files_.table.filename().string()),
      view_(std::make_unique<StagedView>(*this)) {}

TableChange::~TableChange() {
  Rollback();
}

FileSystem& TableChange::Files() {
  return *view_;
}

TableFiles TableChange::Names() {
  TableFiles names = files_;
  if (!names.mdx) {
    const std::filesystem::path index = ProductionIndexPath(fileSystem_, files_);
    if (transaction_.StagedFor(index) != nullptr)
      names.mdx = index;
  }
  return names;
}

std::shared_ptr<OpenTableFile> TableChange::OpenForCursor(bool exclusive) {
  // The change holds the table exclusively: it admits one cursor at a time, opened the same way.
  if (CursorOpen() || !exclusive)
    throw EngineFailure(kTableLocked,
                        CursorOpen() ? "The table is already open in this program."
                                     : "The table is being changed, and is open for this "
                                       "program's exclusive use.",
                        {TableContext(files_.table)});
  auto open = std::make_shared<OpenTableFile>();
  open->exclusive = exclusive;
  open->readOnly = held_->readOnly;
  open->staging = &transaction_;
  const bool writes = !open->readOnly && !broken_;
  open->file = view_->Open(files_.table, writes ? OpenMode::kReadWrite : OpenMode::kReadOnly);
  cursor_ = open;
  return open;
}

void TableChange::Commit() {
  if (broken_)
    throw std::logic_error("A table change whose step failed cannot be committed");
  try {
    transaction_.Commit();
  } catch (const FileError&) {
    if (!transaction_.LeftForRecovery())
      throw;
    // Past the commit point the change is made; its recovery record says how to finish it, and
    // finishing it now rather than at the next open lets the caller tell the truth: done. The
    // table's own lock must go first, or recovery would find the table held.
    held_.reset();
    try {
      if (RecoverTable(fileSystem_, folder_, files_.table.filename().string()) ==
          RecoveryOutcome::kRolledForward)
        return;
    } catch (const FileError&) {
    }
    throw;
  }
}

std::unique_ptr<File> TableChange::TakeReplacedFile() {
  if (held_ == nullptr)
    return nullptr;
  std::unique_ptr<File> file = std::move(held_->file);
  held_.reset();
  return file;
}

void TableChange::Rollback() noexcept {
  transaction_.Abort();
}

}  // namespace engine
