/*
 * Maps result codes to fixed messages, and failed file operations to result codes, through two
 * switches that keep no state. RunEngineCall and ResolveTableFiles use the second mapping to turn
 * a FileError into a code.
 */
#include "core/session/EngineResultCodes.h"

#include <cerrno>

#include "storage/FileSystem.h"

namespace engine {

// The views point at string literals, so they stay valid after the call and need no copy.
std::string_view ResultText(EngineResult code) {
  switch (code) {
    case kTableNotFound:
      return "Table does not exist.";
    case kFolderNotFound:
      return "The folder does not exist or cannot be read.";
    case kIoError:
      return "An input/output error occurred.";
    case kDiskFull:
      return "The disk is full.";
    case kAccessDenied:
      return "Access to the file was denied.";
    case kOutOfMemory:
      return "Not enough memory to complete the operation.";
    case kNotATable:
      return "The file is not a dBASE table.";
    case kCorruptHeader:
      return "The table header is corrupt.";
    case kBadFieldDescriptor:
      return "The table has an invalid field definition.";
    case kTruncatedTable:
      return "The table file is shorter than its header says.";
    case kCorruptIndex:
      return "The index file is damaged.";
    case kTableLocked:
      return "The table is in use.";
    case kTableReadOnly:
      return "The table is read-only.";
    case kKeyViolation:
      return "Key violation.";
    case kInvalidHandle:
      return "Invalid engine handle.";
    case kInvalidParameter:
      return "Invalid parameter.";
    case kNoCurrentRecord:
      return "No current record.";
    case kAmbiguousName:
      return "The file name is ambiguous.";
    case kInvalidTableName:
      return "Invalid table name.";
    case kInvalidFieldValue:
      return "A field value does not fit its definition.";
    case kNotSupported:
      return "The operation is not supported.";
    case kEngineNotStarted:
      return "The database engine has not been started.";
    case kInternalError:
      return "Internal engine error.";
    default:
      // kResultOk has no case either, so success also gets the empty text.
      return {};
  }
}

EngineResult ResultForFileError(const FileError& error) {
  switch (error.ErrorNumber()) {
    case ENOSPC:
    case EDQUOT:
      return kDiskFull;
    case EACCES:
    case EPERM:
      return kAccessDenied;
    // A file system mounted read-only is told apart from missing rights: the first gives
    // kTableReadOnly, the second kAccessDenied.
    case EROFS:
      return kTableReadOnly;
    // A missing folder on the path lands here too. ResolveTableFiles therefore changes this code
    // to kFolderNotFound when listing the table's folder fails.
    case ENOENT:
    case ENOTDIR:
      return kTableNotFound;
    case ENOMEM:
      return kOutOfMemory;
    case EWOULDBLOCK:  // a sharing violation on Windows: another program holds the file
      return kTableLocked;
    default:
      return kIoError;
  }
}

}  // namespace engine
