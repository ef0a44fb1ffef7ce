/*
 * Builds one embedded picture path for each size, such as ":/icons/16x16/zipfix.png" for 16.
 */
#include "app/ProgramIcon.h"

std::vector<std::string> ProgramIconPictures() {
  std::vector<std::string> pictures;
  for (const int size : {16, 32, 48, 64, 128, 256}) {
    const std::string edge = std::to_string(size);
    pictures.push_back(":/icons/" + edge + "x" + edge + "/zipfix.png");
  }
  return pictures;
}
