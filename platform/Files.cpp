#include "platform/Files.h"

#include <filesystem>

#include "common/AsciiText.h"

namespace fs = std::filesystem;

bool FileExists(const std::string& path) {
  std::error_code error;
  const fs::path file(path);
  const fs::file_status exact = fs::status(file, error);
  if (fs::exists(exact))
    return fs::is_regular_file(exact);

  const std::string name = file.filename().string();
  fs::path folder = file.parent_path();
  if (folder.empty())
    folder = ".";
  for (fs::directory_iterator entry(folder, error), end; !error && entry != end;
       entry.increment(error)) {
    std::error_code typeError;
    if (engine::EqualIgnoringCase(entry->path().filename().string(), name) &&
        entry->is_regular_file(typeError))
      return true;
  }
  return false;
}

std::string ExtractFilePath(const std::string& path) {
  const std::size_t separator = path.rfind(fs::path::preferred_separator);
  return separator == std::string::npos ? std::string() : path.substr(0, separator + 1);
}

std::string JoinPath(const std::string& folder, const std::string& name) {
  return (fs::path(folder) / name).string();
}

std::string NativeFolderPath(const std::string& text) {
  if (text.empty())
    return text;
  fs::path path = fs::path(text);
  if (path.is_relative())
    path = fs::current_path() / path;
  std::string normal = path.lexically_normal().string();
  while (normal.size() > 1 && normal.back() == fs::path::preferred_separator)
    normal.pop_back();
  return normal;
}
