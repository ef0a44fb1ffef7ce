/*
 * Turns a Windows error code into an errno number through a switch and into text through the
 * system's message table, then joins both in one exception. The code arrives as an argument and
 * GetLastError is never read here, so a caller must fetch it before another system call replaces
 * it.
 */
#include "storage/WindowsErrors.h"

#include <windows.h>

#include <cerrno>

#include "storage/WindowsPaths.h"

namespace engine {

namespace {

// ERROR_DISK_QUOTA_EXCEEDED, which MinGW-w64's headers do not name.
constexpr std::uint32_t kDiskQuotaExceeded = 1295;

}  // namespace

int ErrnoFromWindowsError(std::uint32_t error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    // A name that Windows cannot accept counts as a missing file.
    case ERROR_INVALID_NAME:
      return ENOENT;
    case ERROR_DIRECTORY:
      return ENOTDIR;
    case ERROR_ACCESS_DENIED:
    case ERROR_PRIVILEGE_NOT_HELD:
      return EACCES;
    case ERROR_WRITE_PROTECT:
      return EROFS;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return EWOULDBLOCK;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case kDiskQuotaExceeded:
      return EDQUOT;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
    // This quota is one of memory, unlike the disk quota above.
    case ERROR_NOT_ENOUGH_QUOTA:
      return ENOMEM;
    case ERROR_INVALID_PARAMETER:
      return EINVAL;
    case ERROR_NOT_SAME_DEVICE:
      return EXDEV;
    case ERROR_DIR_NOT_EMPTY:
      return ENOTEMPTY;
    case ERROR_FILENAME_EXCED_RANGE:
      return ENAMETOOLONG;
    default:
      return EIO;
  }
}

std::string WindowsErrorText(std::uint32_t error) {
  wchar_t* text = nullptr;
  // With ALLOCATE_BUFFER the system stores a pointer to its own buffer in text, hence the cast;
  // IGNORE_INSERTS leaves placeholders such as %1 alone, as no arguments are passed.
  const DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  if (length == 0)
    return "Windows error " + std::to_string(error);
  // "Access is denied.\r\n" loses its last two characters and keeps the full stop.
  std::wstring_view message(text, length);
  while (!message.empty() &&
         (message.back() == L'\n' || message.back() == L'\r' || message.back() == L' '))
    message.remove_suffix(1);
  // The view points into the system's buffer, so the text is converted before that is freed.
  std::string utf8 = Utf8FromWide(message);
  ::LocalFree(text);
  return utf8;
}

FileError WindowsFileError(const std::string& operation, const std::filesystem::path& path,
                           std::uint32_t error) {
  const int number = ErrnoFromWindowsError(error);
  // Both codes carry EWOULDBLOCK as their number.
  if (error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION)
    return FileError(operation, path, number, std::string(kSharingViolationMessage));
  return FileError(operation, path, number,
                   operation + " " + path.string() + ": " + WindowsErrorText(error));
}

}  // namespace engine
