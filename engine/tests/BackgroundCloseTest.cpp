// The file system's background close, on Linux: the last close of a removed file made by a
// process of its own, once this one has let go.

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "storage/FileSystem.h"
#include "support/TestFolder.h"

namespace {

namespace fs = std::filesystem;
using engine::FileIdentity;

// The processes with a descriptor open on the removed file at path, by their numbers. Its inode
// number alone would not do: once the file is freed, a file that other tests create may take it.
std::vector<std::string> Holders(const FileIdentity& file, const fs::path& path) {
  const std::string removed = path.string() + " (deleted)";
  std::vector<std::string> holders;
  std::error_code error;
  for (const fs::directory_entry& process : fs::directory_iterator("/proc", error)) {
    const std::string name = process.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos)
      continue;
    for (const fs::directory_entry& descriptor :
         fs::directory_iterator(process.path() / "fd", error)) {
      struct stat target {};
      if (::stat(descriptor.path().c_str(), &target) == 0 && target.st_dev == file.device &&
          target.st_ino == file.inode && fs::read_symlink(descriptor.path(), error) == removed) {
        holders.push_back(name);
        break;
      }
    }
  }
  return holders;
}

TEST(BackgroundClose, TheLastCloseOfARemovedFileIsMadeElsewhereAndSoon) {
  zipfixtest::TestFolder folder;
  const fs::path path = folder / "replaced.dbf";
  std::ofstream(path) << std::string(1 << 20, 'x');
  engine::FileSystem& files = engine::FileSystem::System();
  std::vector<std::unique_ptr<engine::File>> open;
  open.push_back(files.Open(path, engine::OpenMode::kReadOnly));
  const FileIdentity identity = *open.front()->Identity();
  fs::remove(path);
  // Inherited by whatever this process starts: a holder that kept descriptors it was not given
  // would keep the write end, and the read end would never see the pipe's end.
  int pipe[2];
  ASSERT_EQ(::pipe(pipe), 0);

  files.CloseInBackground(std::move(open));

  const std::vector<std::string> holders = Holders(identity, path);
  EXPECT_EQ(std::count(holders.begin(), holders.end(), std::to_string(::getpid())), 0)
      << "still held by this process";
  ::close(pipe[1]);
  pollfd end{pipe[0], POLLIN, 0};
  ASSERT_EQ(::poll(&end, 1, 10000), 1) << "the pipe's write end is still held";
  char unused = 0;
  EXPECT_EQ(::read(pipe[0], &unused, 1), 0);
  ::close(pipe[0]);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  std::vector<std::string> stillHolding = Holders(identity, path);
  while (!stillHolding.empty() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    stillHolding = Holders(identity, path);
  }
  EXPECT_EQ(stillHolding, std::vector<std::string>{}) << "still held after 10 seconds";
}

}  // namespace
