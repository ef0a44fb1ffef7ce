#pragma once

#include <exception>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Everything the command line asked for, once it has been read whole.
struct CommandLineRequest {
  enum class Mode { None, Fix, Check } mode = Mode::None;
  bool quiet = false;
  bool help = false;
  bool version = false;
  std::vector<std::string> folders;
};

// A command line that is wrong: what() says what is wrong, in one line.
class UsageError : public std::exception {
 public:
  explicit UsageError(std::string message) : message_(std::move(message)) {}
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::string message_;
};

// Reads the command line given after the program's name. Refuses, with a UsageError, an unknown
// option, --fix with --check, no folder, and a folder that does not exist or is not a folder; every
// folder is tested before any is worked on.
CommandLineRequest ReadArguments(std::span<const std::string_view> arguments);

// What "zipfix --help" prints; its usage lines name program, the command it was started with.
std::string CommandLineHelp(std::string_view program);
