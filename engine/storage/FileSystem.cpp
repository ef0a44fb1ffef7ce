/*
 * Supplies the defaults a file system inherits for measuring free space and making scratch files.
 * A scratch file is created under a random name and its name removed while it is open. If that
 * removal fails, a wrapper takes over the open file and tries again on closing.
 */
#include "storage/FileSystem.h"

#include <random>
#include <string>
#include <system_error>
#include <utility>

namespace engine {

namespace {

// A temporary file that is removed when it is closed, for a system that keeps an open file from
// being removed.
class RemovedOnClose final : public File {
 public:
  // Reads the path from file_, not from the parameter, which is already moved from; file_ must
  // therefore stay declared before path_.
  RemovedOnClose(FileSystem& fileSystem, std::unique_ptr<File> file)
      : fileSystem_(fileSystem), file_(std::move(file)), path_(file_->Path()) {}
  ~RemovedOnClose() override {
    // Closes the file first, since its being open may be what made the earlier removal fail.
    file_.reset();
    try {
      fileSystem_.Remove(path_);
    } catch (const FileError&) {
      // Scratch work only: a file left in the temporary folder holds nothing of value.
    }
  }

  const std::filesystem::path& Path() const override { return path_; }
  std::uint64_t Size() override { return file_->Size(); }
  void ReadAt(std::uint64_t offset, std::span<std::byte> into) override {
    file_->ReadAt(offset, into);
  }
  void WriteAt(std::uint64_t offset, std::span<const std::byte> bytes) override {
    file_->WriteAt(offset, bytes);
  }
  void Truncate(std::uint64_t size) override { file_->Truncate(size); }
  void Sync() override { file_->Sync(); }
  bool TryLock(LockMode mode) override { return file_->TryLock(mode); }
  std::unique_ptr<MappedRegion> Map(std::uint64_t offset, std::size_t length,
                                    bool writable) override {
    return file_->Map(offset, length, writable);
  }

 private:
  // Used again in the destructor, so the file system must outlive this file.
  FileSystem& fileSystem_;
  std::unique_ptr<File> file_;
  std::filesystem::path path_;
};

}  // namespace

std::uintmax_t FileSystem::FreeSpace(const std::filesystem::path& path) {
  std::error_code error;
  const std::filesystem::space_info space = std::filesystem::space(path, error);
  if (error)
    throw FileError("Examining the free space of", path, error.value());
  return space.available;
}

std::unique_ptr<File> FileSystem::OpenTemporary() {
  std::error_code error;
  const std::filesystem::path folder = std::filesystem::temp_directory_path(error);
  if (error)
    throw FileError("Finding the temporary folder for", "scratch", error.value());
  std::random_device seed;
  std::mt19937_64 names(seed());
  for (int tries = 0;; ++tries) {
    const std::filesystem::path path = folder / ("zipfix-scratch-" + std::to_string(names()));
    std::unique_ptr<File> file;
    try {
      file = Open(path, OpenMode::kCreateNew);
    } catch (const FileError& failure) {
      // Only a name collision is retried, with a fresh name: tries 0 to 15 continue, and a 17th
      // collision is thrown to the caller.
      if (failure.ErrorNumber() == EEXIST && tries < 16)
        continue;
      throw;
    }
    try {
      Remove(path);
      return file;
    } catch (const FileError&) {
      return std::make_unique<RemovedOnClose>(*this, std::move(file));
    }
  }
}

}  // namespace engine
