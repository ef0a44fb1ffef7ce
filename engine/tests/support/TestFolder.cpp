/*
 * Makes a uniquely named folder below a parent chosen by Place, keeps its canonical path, and
 * deletes the tree when the object is destroyed. MakeFolder and MakeFile resolve relative names
 * against that path, so they need nothing but a constructed object. FolderNames and FolderContents
 * take a plain path and list one level only, without descending into subfolders.
 */
#include "support/TestFolder.h"

#include <stdlib.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <random>
#include <stdexcept>
#include <system_error>

namespace zipfixtest {

namespace {

std::filesystem::path Parent(TestFolder::Place place) {
  const char* chosen = std::getenv("TMPDIR");
  std::error_code error;
  // An empty TMPDIR counts as unset. The error-code overload makes a failed look at /dev/shm mean
  // "not there", and the ordinary temporary folder is used.
  if (place == TestFolder::Place::kMemory && (chosen == nullptr || *chosen == '\0') &&
      std::filesystem::is_directory("/dev/shm", error))
    return "/dev/shm";
  return std::filesystem::temp_directory_path();
}

std::string ReadText(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  // The size is taken first and exactly that many bytes are read, so a file that shrinks in
  // between raises an error. An empty file gives an empty text.
  std::string text(std::filesystem::file_size(file), '\0');
  if (!in.read(text.data(), static_cast<std::streamsize>(text.size())))
    throw std::runtime_error("cannot read " + file.string());
  return text;
}

}  // namespace

TestFolder::TestFolder(Place place) {
  const std::filesystem::path parent = Parent(place);
#ifdef _WIN32
  // Windows has no mkdtemp: a random name, made only when no folder has it yet.
  std::random_device random;
  for (int attempt = 0;; ++attempt) {
    const std::filesystem::path candidate = parent / ("zipfix-test-" + std::to_string(random()));
    std::error_code error;
    // An existing folder makes this return false, and the next random name is tried; the 101st
    // failure throws.
    if (std::filesystem::create_directory(candidate, error)) {
      path_ = std::filesystem::canonical(candidate);
      break;
    }
    if (attempt == 100)
      throw std::system_error(error, "cannot make a temporary folder in " + parent.string());
  }
#else
  std::string pattern = (parent / "zipfix-test-XXXXXX").string();
  // mkdtemp writes the chosen name over the X's, so pattern holds the real path afterwards.
  if (::mkdtemp(pattern.data()) == nullptr)
    throw std::system_error(errno, std::generic_category(),
                            "cannot make a temporary folder in " + parent.string());
  path_ = std::filesystem::canonical(pattern);
#endif
}

TestFolder::~TestFolder() {
  std::error_code ignored;
  // Undo any permission change a test made, so that everything can be removed.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(path_, ignored))
    std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(path_, ignored);
}

std::string TestFolder::MakeFolder(const std::string& relative) const {
  const std::filesystem::path folder = path_ / relative;
  std::filesystem::create_directories(folder);
  return folder.string();
}

std::string TestFolder::MakeFile(const std::string& relative) const {
  const std::filesystem::path file = path_ / relative;
  // ofstream creates no folders, so those above the file must exist first.
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file).put('\n');
  return file.string();
}

std::set<std::string> FolderNames(const std::filesystem::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.insert(entry.path().filename().string());
  return names;
}

std::map<std::string, std::string> FolderContents(const std::filesystem::path& folder) {
  std::map<std::string, std::string> contents;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    contents[entry.path().filename().string()] =
        entry.is_regular_file() ? ReadText(entry.path()) : std::string();
  return contents;
}

}  // namespace zipfixtest
