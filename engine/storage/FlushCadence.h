#pragma once

#include <cstddef>
#include <cstdint>

#include "storage/FileSystem.h"

namespace engine {

// Asks a file that is being written in large pieces to flush itself in the background each time
// another few tens of megabytes have been written to it. A disk (and a virtual machine's disk
// above all, which its host writes out only when flushed) then takes a large new file while it is
// being made, and the Sync that makes it durable waits for the last piece only.
class FlushCadence {
 public:
  explicit FlushCadence(File& file) : file_(file) {}

  void Written(std::size_t bytes) {
    unflushed_ += bytes;
    if (unflushed_ >= kFlushEvery) {
      file_.FlushInBackground();
      unflushed_ = 0;
    }
  }

 private:
  // Large enough that the flushes are few (each also commits the file system's journal), small
  // enough that several run while a table of a hundred megabytes is written.
  static constexpr std::uint64_t kFlushEvery = std::uint64_t{32} << 20;

  File& file_;
  std::uint64_t unflushed_ = 0;
};

}  // namespace engine
