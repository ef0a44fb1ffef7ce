#pragma once

class TApplication;

// The application title: the caption of the program's task-bar entry, of every message dialog
// and of the default error box.
inline constexpr const char* kApplicationTitle = "Quorvel Zip code file repair utility";

// The program's start-up without arguments, on either side of the window layer: makes the
// application object, gives it the title, makes the main window and handles events until it
// closes. describeProgram, where given, runs on the initialised application before the window
// is made, for what the desktop learns from the program at run time (on Linux its icon, version
// and desktop entry; Windows reads them from the program's resources instead).
//
// Returns the exit status: 0 once the window has closed, 1 when it could not be made, the error
// then shown in the default error box.
int RunMainWindow(int& argc, char** argv, void (*describeProgram)(TApplication&) = nullptr);
