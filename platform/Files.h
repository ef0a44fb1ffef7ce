#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>

// A folder or file that the operating system refused to the window layer, with the path and the
// system's reason.
class EInOutError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Paths are UTF-8 text inside the program (on Linux, the bytes the file system holds); these
// turn them into std::filesystem's paths, in the system's own form, and back.
std::filesystem::path PathOf(const std::string& text);
std::string TextOf(const std::filesystem::path& path);

// The file test: true when path names a file (not a folder), following symbolic links. The last
// part of the path matches without regard to letter case, as the program's users expect of file
// names: an entry spelt exactly so wins; otherwise any entry equal to it ignoring case counts. A
// folder that cannot be read, or does not exist, gives false.
bool FileExists(const std::string& path);

// The folder part of a file path: everything up to and including the last separator (on
// Windows, the last backslash, slash or colon); empty when there is none.
std::string ExtractFilePath(const std::string& path);

// The path of a file in a folder, joined with the native separator.
std::string JoinPath(const std::string& folder, const std::string& name);

// The folder list's form of a folder path: absolute (relative text is taken from the process's
// current folder, on Windows a drive's own current folder for "D:" and "D:streets"), "." and
// ".." resolved, native separators, and no separator at the end except at a root ("/", "C:\").
// Empty text gives empty text.
std::string NativeFolderPath(const std::string& text);

// Whether two folder paths in that form name the same folder as text: exactly on Linux, whose
// file systems tell names apart by case; on Windows without regard to letter case, as its file
// systems compare names.
bool SameFolderText(const std::string& a, const std::string& b);
