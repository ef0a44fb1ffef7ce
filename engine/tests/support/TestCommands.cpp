/*
 * Runs shell commands and Python scripts for the tests, giving back success, the whole output or
 * its lines. CommandLines and PythonOutput both go through CommandOutput, which records a test
 * failure when a command fails.
 */
#include "support/TestCommands.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace zipfixtest {

bool CommandSucceeds(const std::string& command) {
  return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

bool PythonHas(const std::string& module) {
  // The interpreter is checked first, so no shell is started where it is missing.
  return ::access(kPython, X_OK) == 0 &&
         CommandSucceeds(std::string(kPython) + " -c 'import " + module + "'");
}

std::string CommandOutput(const std::string& command) {
  std::string output;
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) {
    ADD_FAILURE() << "cannot run " << command;
    return {};
  }
  std::array<char, 65536> buffer;
  while (const std::size_t got = std::fread(buffer.data(), 1, buffer.size(), pipe))
    output.append(buffer.data(), got);
  // The pipe is closed only after reading to its end, so the command can finish writing. EXPECT
  // lets the output still be returned after a failure.
  EXPECT_EQ(::pclose(pipe), 0) << command << "\n" << output.substr(0, 2000);
  return output;
}

std::vector<std::string> CommandLines(const std::string& command) {
  std::vector<std::string> lines;
  std::istringstream in(CommandOutput(command));
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  return lines;
}

std::string PythonOutput(const std::filesystem::path& folder, const std::string& script,
                         const std::vector<std::string>& arguments) {
  const std::filesystem::path file = folder / "script.py";
  // The temporary stream closes at the end of this statement, so the script is on file before
  // Python starts.
  std::ofstream(file) << script;
  std::string command = std::string(kPython) + " '" + file.string() + "'";
  for (const std::string& argument : arguments)
    command += " '" + argument + "'";
  return CommandOutput(command);
}

}  // namespace zipfixtest
