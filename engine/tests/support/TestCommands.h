#pragma once

// Running the independent readers and writers the tests check the engine against: Debian's Python
// modules, GDAL's ogrinfo, Perl's index_dump and shapelib's tools.

#include <filesystem>
#include <string>
#include <vector>

namespace zipfixtest {

// Debian's Python, which sees Debian's Python modules (the first python3 on the PATH may not).
inline constexpr const char* kPython = "/usr/bin/python3";

// Whether a shell command succeeds, its output dropped: "command -v index_dump", for instance.
bool CommandSucceeds(const std::string& command);
// Whether Debian's Python can import module.
bool PythonHas(const std::string& module);

// What a shell command printed on its output and error streams; a failing command fails the test.
std::string CommandOutput(const std::string& command);
// The same, one line each.
std::vector<std::string> CommandLines(const std::string& command);

// What Debian's Python printed running script, written as script.py into folder, with arguments;
// a failing script fails the test.
std::string PythonOutput(const std::filesystem::path& folder, const std::string& script,
                         const std::vector<std::string>& arguments = {});

}  // namespace zipfixtest
