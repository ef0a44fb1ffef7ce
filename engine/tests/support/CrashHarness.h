#pragma once

// Checks that a change to the files of a table is atomic and durable. It fails each file
// operation of the change in turn, stops the machine at each one, and kills a process doing the
// change at random moments; after each, it runs what the next open of the table runs first, and
// checks that the folder holds the old state or the new one, whole, with no leftovers.
//
// Failures are reported through GoogleTest, with the trial that showed them; a run stops at its
// first failure.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "storage/FileSystem.h"
#include "support/TestFolder.h"
#include "support/TestTableWriter.h"

namespace zipfixtest {

enum class FolderState { kOld, kNew, kNeither };

struct FolderVerdict {
  FolderState state = FolderState::kNeither;
  std::string detail;  // what is wrong, when the folder is in neither state
};

// A change under test, and how to tell where it left a folder.
struct CrashScenario {
  // Writes the starting files into an empty folder, straight to the disk.
  std::function<void(const std::filesystem::path& folder)> setUp;
  // The change: every file operation goes through fileSystem. The kill test runs it over and
  // over in one folder, so it must also apply to its own result (toggling between two states).
  std::function<void(engine::FileSystem& fileSystem, const std::filesystem::path& folder)> change;
  // What the next open of the table does before anything else.
  std::function<void(engine::FileSystem& fileSystem, const std::filesystem::path& folder)> recover;
  // The starting state is kOld, the changed state kNew; a toggling change may call either state
  // one and the other kNew.
  std::function<FolderVerdict(const std::filesystem::path& folder)> classify;
  // Optional: looks at each failure the change reports under an injected fault.
  std::function<void(const std::exception& failure, int injectedError)> checkFailure;
};

// How the trials of a run ended.
struct CrashTally {
  int trials = 0;
  int endedOld = 0;
  int endedNew = 0;
};

enum class InjectedFault {
  kIoFailure,  // the operation fails once, with EIO
  kFullDisk,   // from the operation on, every write fails with ENOSPC
};

// Runs the change with operation k faulty, for k = 1, 2, ... until the change no longer reaches
// k; then, with the program going on or after a power loss (either kind), recovers and checks.
// A change that reports success must leave the new state.
CrashTally FailEachOperation(const CrashScenario& scenario, InjectedFault fault);

// Runs the change and stops the machine at operation k, for k = 1, 2, ... until the change no
// longer reaches k; recovers and checks after each of three endings: a power loss, a power loss
// that keeps each folder's last unflushed change, and the death of the process alone. A change
// done before k must be found done. With crashDuringRecovery, after each power loss it also stops
// the recovery at each of its operations (and once it is done), loses power again both ways,
// recovers and checks. A power loss just after an operation that changes nothing a power loss keeps
// (a read, an open, a lock, a mapping) leaves what one just before it left: it is not tried again.
CrashTally CrashAtEachOperation(const CrashScenario& scenario, bool crashDuringRecovery);

// Forks children that run the change in a loop and kills each with SIGKILL after a random delay
// (from seed; the delays scale with the time one change takes here), then recovers and checks.
// On Windows each child is the test program again, running the same test, killed with
// TerminateProcess once it has begun the change.
// On Windows, at most kKillTrialsOnWindows trials.
CrashTally KillAtRandomMoments(const CrashScenario& scenario, int trials, std::uint32_t seed);
inline constexpr int kKillTrialsOnWindows = 10;

}  // namespace zipfixtest
