#include "app/WindowModule.h"

#include <dlfcn.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

namespace {

constexpr const char* kModuleName = "zipfix-window.so";

// The module's path: beside the program, else where the package puts it. The program is found
// through /proc, not argv[0], which names whatever the caller chose.
std::filesystem::path ModulePath() {
  std::error_code error;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error)
    return kModuleName;  // left to the library search path
  const std::filesystem::path folder = program.parent_path();
  const std::filesystem::path beside = folder / kModuleName;
  if (std::filesystem::exists(beside, error))
    return beside;
  return (folder / ZIPFIX_WINDOW_MODULE).lexically_normal();
}

}  // namespace

int RunWindowModule(int argc, char* argv[]) {
  const std::filesystem::path path = ModulePath();
  // Never closed: Qt's objects live until the process ends.
  void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) {
    std::fprintf(stderr, "zipfix: the window cannot be started (%s). Reinstall zipfix.\n",
                 ::dlerror());
    return 1;
  }
  using Entry = int (*)(int, char**);
  const auto run = reinterpret_cast<Entry>(::dlsym(module, "ZipfixRunWindow"));
  if (run == nullptr) {
    std::fprintf(stderr, "zipfix: %s is not zipfix's window module. Reinstall zipfix.\n",
                 path.c_str());
    return 1;
  }
  return run(argc, argv);
}
