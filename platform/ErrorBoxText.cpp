#include "platform/Dialogs.h"

// Apart from the dialogs themselves: the command line prints this text where there is no window
// layer at all.
std::string ErrorBoxText(std::string_view message) {
  std::string text(message);
  if (!text.empty() && static_cast<unsigned char>(text.back()) > '.')
    text += '.';
  return text;
}
