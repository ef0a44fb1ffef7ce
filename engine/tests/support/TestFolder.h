#pragma once

// The scratch folders of the tests, and what a test reads back from one: used by the tests of
// every layer, so it needs nothing but the standard library.

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <string_view>

namespace zipfixtest {

// A new, empty folder of the test's own, removed with everything in it when the object goes,
// even what a test made unreadable or read-only. Its path is canonical, as the program reports
// the folders it works in.
class TestFolder {
 public:
  // kMemory: for tests whose files need not reach a disk (the crash tests keep their model of
  // the disk in memory, and run the change thousands of times): a folder in /dev/shm, where a
  // flush costs nothing, unless TMPDIR names the place.
  enum class Place { kTemporaryFolder, kMemory };

  explicit TestFolder(Place place = Place::kTemporaryFolder);
  ~TestFolder();
  TestFolder(const TestFolder&) = delete;
  TestFolder& operator=(const TestFolder&) = delete;

  const std::filesystem::path& Path() const { return path_; }
  std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

  // Makes a folder (and those above it) or a one-line file below Path(); returns its full path.
  std::string MakeFolder(const std::string& relative) const;
  std::string MakeFile(const std::string& relative) const;

 private:
  std::filesystem::path path_;
};

// The entries of a folder by name, subfolders included.
std::set<std::string> FolderNames(const std::filesystem::path& folder);

// Every entry of a folder by name, a file with its bytes (as text) and anything else (a
// subfolder, a dangling link) with none: equal before and after means that nothing was added,
// removed or touched.
std::map<std::string, std::string> FolderContents(const std::filesystem::path& folder);

}  // namespace zipfixtest
