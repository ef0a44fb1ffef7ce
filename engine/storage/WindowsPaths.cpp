/*
 * Converts text between UTF-8 and UTF-16, and paths to and from the prefixed form of the Windows
 * file calls. Both text conversions call the system twice, first for the length, then to fill a
 * string of that size. SystemPath adds the prefix and PathFromSystem takes it off.
 */
#include "storage/WindowsPaths.h"

#include <windows.h>

#include <cerrno>
#include <stdexcept>

#include "storage/WindowsErrors.h"

namespace engine {

namespace {

constexpr std::wstring_view kLongPrefix = L"\\\\?\\";
constexpr std::wstring_view kLongUncPrefix = L"\\\\?\\UNC\\";

}  // namespace

std::wstring WideFromUtf8(std::string_view text) {
  // The system call fails on a length of zero, which would be reported below as bad UTF-8.
  if (text.empty())
    return {};
  const int length = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(),
                                           static_cast<int>(text.size()), nullptr, 0);
  if (length <= 0)
    throw std::invalid_argument("Not UTF-8 text: " + std::string(text));
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()),
                        wide.data(), length);
  return wide;
}

std::string Utf8FromWide(std::wstring_view text) {
  if (text.empty())
    return {};
  const int length = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                           nullptr, 0, nullptr, nullptr);
  std::string narrow(static_cast<std::size_t>(length), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), narrow.data(),
                        length, nullptr, nullptr);
  return narrow;
}

std::wstring SystemPath(const std::filesystem::path& path) {
  const std::wstring& given = path.native();
  if (given.starts_with(kLongPrefix))
    return given;
  std::wstring full(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length =
        ::GetFullPathNameW(given.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (length == 0)
      throw WindowsFileError("Resolving", path, ::GetLastError());
    // On success the length leaves out the terminating null, while a buffer too small yields the
    // needed size with it. A full path of 300 characters returns 301 first, then 300, which is
    // below 301 and ends the loop.
    if (length < full.size()) {
      full.resize(length);
      break;
    }
    full.resize(length);
  }
  if (full.starts_with(L"\\\\"))  // \\server\share\...
    return std::wstring(kLongUncPrefix) + full.substr(2);
  return std::wstring(kLongPrefix) + full;
}

std::filesystem::path PathFromSystem(std::wstring_view systemPath) {
  // Tested first because it also begins with the shorter prefix, whose removal alone would leave
  // UNC\server\share, a relative path.
  if (systemPath.starts_with(kLongUncPrefix))
    return std::filesystem::path(L"\\\\" + std::wstring(systemPath.substr(kLongUncPrefix.size())));
  if (systemPath.starts_with(kLongPrefix))
    return std::filesystem::path(std::wstring(systemPath.substr(kLongPrefix.size())));
  return std::filesystem::path(std::wstring(systemPath));
}

}  // namespace engine
