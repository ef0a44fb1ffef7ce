#pragma once

#include <span>
#include <string>
#include <string_view>

// The program started with arguments: the repair ("--fix") or its dry run ("--check") over
// street data folders, for machines without a display and for runs over many installations.
// It writes to the standard output and error only, and starts nothing of the window layer.

// What the program says, on the standard error, when it is started without arguments and
// DisplayAvailable() (platform/Display.h) is false. program is the command it was started with
// (argv[0]), so that the command it suggests works where the message is shown.
std::string NoDisplayMessage(std::string_view program);

// Runs the command line given after the program's name; returns the exit status: 0 when every
// folder is repaired or already right (--fix) or ready for the repair (--check), 1 when any is
// not, 2 for a usage error, for which nothing is done. program is the command it was started with,
// which the help and the hints name.
int RunCommandLine(std::string_view program, std::span<const std::string_view> arguments,
                   std::string_view version);
