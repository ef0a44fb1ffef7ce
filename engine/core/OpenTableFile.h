#pragma once

#include <memory>

#include "storage/FileSystem.h"

namespace engine {

// A table file open in this process, shared by the cursors that have it open together (only
// shared opens can be together). Its locks are held until the last of them closes it.
struct OpenTableFile {
  std::unique_ptr<File> file;
  bool readOnly = false;
  bool exclusive = false;
};

}  // namespace engine
