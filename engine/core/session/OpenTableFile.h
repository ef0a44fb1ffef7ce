#pragma once

#include <memory>

#include "storage/FileSystem.h"
#include "storage/FileTransaction.h"

namespace engine {

// A table file open in this process, shared by the cursors that have it open together (only
// shared opens can be together). Its locks are held until the last of them closes it.
struct OpenTableFile {
  std::unique_ptr<File> file;
  bool readOnly = false;
  bool exclusive = false;
  // The transaction of the table change the file belongs to, if any: whatever is rewritten whole
  // (an index rebuilt from the records) is staged there, not committed on its own.
  FileTransaction* staging = nullptr;
};

}  // namespace engine
