#pragma once

#include <string>
#include <vector>

// The program's icon, one picture for each size it is drawn at, from 16 to 256 pixels, built
// into the program: the window system takes the size it needs instead of scaling one up.
std::vector<std::string> ProgramIconPictures();
