#include <string_view>
#include <vector>

#include "app/CommandLine.h"
#include "app/WindowModule.h"

int main(int argc, char* argv[]) {
  // With arguments the program works from the shell and never loads the window layer, so that
  // it runs where there is no display and starts with nothing it does not use.
  if (argc > 1) {
    const std::vector<std::string_view> arguments(argv + 1, argv + argc);
    return RunCommandLine(argv[0], arguments, ZIPFIX_VERSION);
  }
  return RunWindowModule(argc, argv);
}
