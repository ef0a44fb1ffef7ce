#include "platform/Display.h"

#include <cstdlib>
#include <string_view>

bool DisplayAvailable() {
#if defined(_WIN32) || defined(__APPLE__)
  return true;  // the desktop is always there to show on
#else
  const auto set = [](const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
  };
  if (set("DISPLAY") || set("WAYLAND_DISPLAY"))
    return true;
  // A list of platforms to try in turn, each with its options after a colon.
  const char* platforms = std::getenv("QT_QPA_PLATFORM");
  if (platforms == nullptr)
    return false;
  std::string_view list(platforms);
  while (!list.empty()) {
    const std::size_t end = list.find(';');
    const std::string_view entry = list.substr(0, end);
    const std::string_view name = entry.substr(0, entry.find(':'));
    for (const std::string_view headless :
         {"offscreen", "minimal", "minimalegl", "eglfs", "linuxfb", "vnc", "vkkhrdisplay"})
      if (name == headless)
        return true;
    list = end == std::string_view::npos ? std::string_view() : list.substr(end + 1);
  }
  return false;
#endif
}
