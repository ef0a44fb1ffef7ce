/*
 * Converts between the program's text and filesystem paths, and answers questions about files and
 * folders named by text. PathOf and TextOf do the conversion for the functions that need real
 * paths, while ExtractFilePath works on the text alone. NativeFolderPath gives the one form in
 * which the folder list stores its current folder.
 */
#include "platform/Files.h"

#include <filesystem>

#include "common/AsciiText.h"
#include "platform/Text.h"

namespace fs = std::filesystem;

fs::path PathOf(const std::string& text) {
#ifdef _WIN32
  // The text is UTF-8; a plain std::string would be read in the system's code page on Windows.
  return fs::path(std::u8string(text.begin(), text.end()));
#else
  return fs::path(text);
#endif
}

std::string TextOf(const fs::path& path) {
#ifdef _WIN32
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
#else
  return path.string();
#endif
}

bool FileExists(const std::string& path) {
  std::error_code error;
  const fs::path file = PathOf(path);
  const fs::file_status exact = fs::status(file, error);
  // An exact match settles it: a folder of that name gives false, with no search for other
  // spellings.
  if (fs::exists(exact))
    return fs::is_regular_file(exact);

  const std::string name = TextOf(file.filename());
  fs::path folder = file.parent_path();
  if (folder.empty())
    folder = ".";
  // Only the last part may differ in letter case: "maps/City.dat" finds "maps/city.dat", but the
  // folder "maps" must be spelt as on disk.
  for (fs::directory_iterator entry(folder, error), end; !error && entry != end;
       entry.increment(error)) {
    std::error_code typeError;
    if (engine::EqualIgnoringCase(TextOf(entry->path().filename()), name) &&
        entry->is_regular_file(typeError))
      return true;
  }
  return false;
}

std::string ExtractFilePath(const std::string& path) {
#ifdef _WIN32
  const std::size_t separator = path.find_last_of("\\/:");
#else
  const std::size_t separator = path.rfind('/');
#endif
  // The separator stays: "/srv/a.txt" gives "/srv/", and a bare file name gives an empty string.
  return separator == std::string::npos ? std::string() : path.substr(0, separator + 1);
}

std::string JoinPath(const std::string& folder, const std::string& name) {
  // An absolute name replaces folder altogether, by the rule of the path operator.
  return TextOf(PathOf(folder) / PathOf(name));
}

std::string NativeFolderPath(const std::string& text) {
  if (text.empty())
    return text;
  // Works on the text without resolving symbolic links: "/srv/maps/../data/" becomes "/srv/data/",
  // and the loop below drops the last separator.
  const fs::path path = fs::absolute(PathOf(text)).lexically_normal();
  const std::size_t rootLength = TextOf(path.root_path()).size();
  std::string normal = TextOf(path);
  // Stops at the root's length, so "/" and "C:\" keep their separator.
  while (normal.size() > std::max<std::size_t>(rootLength, 1) &&
         normal.back() == static_cast<char>(fs::path::preferred_separator))
    normal.pop_back();
  return normal;
}

bool SameFolderText(const std::string& a, const std::string& b) {
#ifdef _WIN32
  return CompareIgnoringCase(a, b) == 0;
#else
  return a == b;
#endif
}
