#pragma once

// The exit status of the command line, which scripts over many sites read.
inline constexpr int kExitAllRight = 0;  // every folder repaired or already right (or ready)
inline constexpr int kExitFailed = 1;    // some folder failed (or would stop the repair)
inline constexpr int kExitUsage = 2;     // the command line is wrong: nothing was done

// The status once every folder has been worked on: one folder that is not right fails the run,
// whatever the others did.
inline int ExitStatusOf(bool everyFolderRight) {
  return everyFolderRight ? kExitAllRight : kExitFailed;
}
