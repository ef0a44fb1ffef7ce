// A file of the system's own, flushed in the background while it is written: what is read back is
// what was written, and neither a flush nor a close waits forever on a flush asked for meanwhile.

#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <vector>

#include "storage/FileSystem.h"
#include "support/TestFolder.h"

namespace {

std::vector<std::byte> Piece(std::size_t number, std::size_t size) {
  return std::vector<std::byte>(size, static_cast<std::byte>('a' + number % 26));
}

TEST(BackgroundFlush, WritesGoOnWhileTheFileIsFlushedAndSyncAndCloseEndIt) {
  constexpr std::size_t kPieces = 64;
  constexpr std::size_t kPieceBytes = 64 << 10;
  zipfixtest::TestFolder folder;
  engine::FileSystem& files = engine::FileSystem::System();
  for (const bool syncedAtTheEnd : {true, false}) {
    SCOPED_TRACE(syncedAtTheEnd ? "synced, then closed" : "closed while flushes were asked for");
    const auto path = folder / (syncedAtTheEnd ? "synced.dbf" : "closed.dbf");
    {
      std::unique_ptr<engine::File> file = files.Open(path, engine::OpenMode::kCreateNew);
      for (std::size_t i = 0; i < kPieces; ++i) {
        file->WriteAt(i * kPieceBytes, Piece(i, kPieceBytes));
        file->FlushInBackground();  // most of these come while a flush runs
      }
      if (syncedAtTheEnd) {
        file->Sync();
        file->FlushInBackground();  // the file can be flushed in the background again
        file->WriteAt(0, Piece(0, kPieceBytes));
        file->Sync();
      }
    }
    std::unique_ptr<engine::File> file = files.Open(path, engine::OpenMode::kReadOnly);
    ASSERT_EQ(file->Size(), kPieces * kPieceBytes);
    std::vector<std::byte> read(kPieceBytes);
    for (std::size_t i = 0; i < kPieces; ++i) {
      file->ReadAt(i * kPieceBytes, read);
      EXPECT_EQ(read, Piece(i, kPieceBytes)) << "piece " << i;
    }
  }
}

}  // namespace
