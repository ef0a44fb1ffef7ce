#pragma once

// Loads the window module (zipfix-window.so: the main window, the window layer and Qt) and runs
// the program's window in it. The module lies beside the program in a build tree, and where
// the package installs it otherwise. Returns the exit status; when the module cannot be loaded,
// says why on the standard error and returns 1.
int RunWindowModule(int argc, char* argv[]);
