#pragma once

#include <span>
#include <string_view>

// The program started with arguments: the repair ("--fix") or its dry run ("--check") over
// street data folders, for machines without a display and for runs over many installations.
// It writes to the standard output and error only, and starts nothing of the window layer.

// What the program says, on the standard error, when it is started without arguments and
// DisplayAvailable() (platform/Display.h) is false.
inline constexpr std::string_view kNoDisplayMessage =
    "zipfix: no display to show the window on (DISPLAY and WAYLAND_DISPLAY are not set); "
    "'zipfix --fix DIR...' repairs without one\n";

// Runs the command line given after the program's name; returns the exit status: 0 when every
// folder is repaired or already right (--fix) or ready for the repair (--check), 1 when any is
// not, 2 for a usage error, for which nothing is done.
int RunCommandLine(std::span<const std::string_view> arguments, std::string_view version);
