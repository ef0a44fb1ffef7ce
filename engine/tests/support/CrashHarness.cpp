#include "support/CrashHarness.h"

#include <gtest/gtest.h>
#ifdef _WIN32
#include <windows.h>
#else
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <optional>
#include <random>
#include <thread>

#include "storage/FileTransaction.h"
#include "support/FaultInjectingFileSystem.h"

namespace zipfixtest {

using engine::FileSystem;
using engine::IsFileTransactionLeftover;

namespace {

// Checks the folder and counts the trial; false when it fails the check.
bool Check(const CrashScenario& scenario, const std::filesystem::path& folder, CrashTally& tally,
           bool mustBeNew) {
  ++tally.trials;
  for (const std::string& name : FolderNames(folder)) {
    if (IsFileTransactionLeftover(name)) {
      ADD_FAILURE() << "Recovery left " << folder / name;
      return false;
    }
  }
  const FolderVerdict verdict = scenario.classify(folder);
  if (verdict.state == FolderState::kNeither) {
    ADD_FAILURE() << "The folder is neither as it was nor as the change makes it: "
                  << verdict.detail;
    return false;
  }
  if (mustBeNew && verdict.state != FolderState::kNew) {
    ADD_FAILURE() << "The change reported success but the folder is as it was";
    return false;
  }
  ++(verdict.state == FolderState::kOld ? tally.endedOld : tally.endedNew);
  return true;
}

bool RecoverAndCheck(const CrashScenario& scenario, FileSystem& fileSystem,
                     const std::filesystem::path& folder, CrashTally& tally,
                     bool mustBeNew = false) {
  try {
    scenario.recover(fileSystem, folder);
  } catch (const std::exception& error) {
    ADD_FAILURE() << "Recovery failed: " << error.what();
    return false;
  }
  return Check(scenario, folder, tally, mustBeNew);
}

// Runs the change; a failure is the expected effect of a fault, so it is handed back, not thrown.
std::exception_ptr RunChange(const CrashScenario& scenario, FileSystem& fileSystem,
                             const std::filesystem::path& folder) {
  try {
    scenario.change(fileSystem, folder);
    return nullptr;
  } catch (...) {
    return std::current_exception();
  }
}

// Sets up a folder and runs the change with a crash at operation k; false when the change did
// not reach k.
bool CrashChange(const CrashScenario& scenario, FaultInjectingFileSystem& fileSystem,
                 const std::filesystem::path& folder, std::uint64_t k) {
  scenario.setUp(folder);
  fileSystem.CrashAtOperation(k);
  RunChange(scenario, fileSystem, folder);
  return fileSystem.Crashed();
}

// How a trial's machine stops after the crash.
enum class Ending { kPowerLoss, kPowerLossKeepingLastFolderChange, kProcessDeath };

std::string Describe(Ending ending) {
  switch (ending) {
    case Ending::kPowerLoss:
      return "a power loss";
    case Ending::kPowerLossKeepingLastFolderChange:
      return "a power loss that keeps each folder's last unflushed change";
    case Ending::kProcessDeath:
      return "the death of the process alone";
  }
  return {};
}

void End(FaultInjectingFileSystem& fileSystem, Ending ending) {
  switch (ending) {
    case Ending::kPowerLoss:
      fileSystem.Reboot();
      break;
    case Ending::kPowerLossKeepingLastFolderChange:
      fileSystem.Reboot(FaultInjectingFileSystem::FolderChanges::kLastKept);
      break;
    case Ending::kProcessDeath:
      fileSystem.RestartProcess();
      break;
  }
}

constexpr Ending kPowerLosses[] = {Ending::kPowerLoss, Ending::kPowerLossKeepingLastFolderChange};

// Whether an operation, as the log names it, changes nothing that a power loss would keep: it
// only reads, or opens, locks or maps a file. A power loss just after it leaves the disk as one
// just before it does, so a crash at the next operation need not be tried with a power loss. The
// death of the process alone is tried at every operation: writes through a mapping between two
// operations survive it.
bool KeepsNothingNew(const std::string& logged) {
  static const std::string_view kOperations[] = {
      "Reading ", "Examining ", "Listing the folder ", "Resolving the links of ", "Opening ",
      "Locking ", "Mapping ",
  };
  return std::ranges::any_of(
      kOperations, [&](std::string_view operation) { return logged.starts_with(operation); });
}

// The operations of a run to its end, in order.
std::vector<std::string> OperationsOf(
    const std::function<void(FaultInjectingFileSystem&, const std::filesystem::path&)>& run) {
  TestFolder scratch(TestFolder::Place::kMemory);
  FaultInjectingFileSystem fileSystem(FileSystem::System());
  run(fileSystem, scratch.Path());
  return fileSystem.Log();
}

// Whether a power loss at operation k is the same as one at k - 1 (see KeepsNothingNew).
bool SameAsOneBefore(const std::vector<std::string>& operations, std::uint64_t k) {
  return k > 1 && k - 1 <= operations.size() && KeepsNothingNew(operations[k - 2]);
}

[[noreturn]] void RunChangeForever(const CrashScenario& scenario,
                                   const std::filesystem::path& folder) {
  try {
    for (;;)
      scenario.change(FileSystem::System(), folder);
  } catch (...) {
  }
  std::_Exit(1);  // no test framework clean-up in a forked child
}

#ifdef _WIN32
// Windows has no fork. The child is this test program again, running only the test at hand; the
// environment tells it which call of KillAtRandomMoments in the test is its own, which folder to
// change, and which event to set once it has begun (so that a kill falls in the change, not in
// the start of a process, which takes longer than a change here).
constexpr const wchar_t* kChildCall = L"ZIPFIX_KILL_CHILD_CALL";
constexpr const wchar_t* kChildFolder = L"ZIPFIX_KILL_CHILD_FOLDER";
constexpr const wchar_t* kChildStarted = L"ZIPFIX_KILL_CHILD_STARTED";

std::wstring Environment(const wchar_t* name) {
  wchar_t value[32768];
  const DWORD length = ::GetEnvironmentVariableW(name, value, 32768);
  return length == 0 || length >= 32768 ? std::wstring() : std::wstring(value, length);
}

// In a child, for its own call: changes the folder until it is killed.
void RunChangeIfChild(const CrashScenario& scenario, int call) {
  const std::wstring wanted = Environment(kChildCall);
  if (wanted.empty() || std::stoi(wanted) != call)
    return;
  const HANDLE started =
      ::OpenEventW(EVENT_MODIFY_STATE, FALSE, Environment(kChildStarted).c_str());
  ::SetEvent(started);
  RunChangeForever(scenario, std::filesystem::path(Environment(kChildFolder)));
}

bool IsChild() {
  return !Environment(kChildCall).empty();
}

// Starts the child for call on folder, waits until it has begun, lets it run for delay, and
// kills it. False, with a failure added, when it did not go that way.
bool KillChildAfter(int call, const std::filesystem::path& folder,
                    std::chrono::microseconds delay) {
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::wstring eventName =
      L"zipfix-kill-" + std::to_wstring(::GetCurrentProcessId()) + L"-" + std::to_wstring(call);
  const HANDLE started = ::CreateEventW(nullptr, TRUE, FALSE, eventName.c_str());
  wchar_t program[MAX_PATH];
  ::GetModuleFileNameW(nullptr, program, MAX_PATH);
  const std::string filter = std::string(test->test_suite_name()) + "." + test->name();
  std::wstring commandLine = L"\"" + std::wstring(program) + L"\" --gtest_filter=" +
                             std::wstring(filter.begin(), filter.end());
  ::SetEnvironmentVariableW(kChildCall, std::to_wstring(call).c_str());
  ::SetEnvironmentVariableW(kChildFolder, folder.c_str());
  ::SetEnvironmentVariableW(kChildStarted, eventName.c_str());
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION child{};
  const BOOL created = ::CreateProcessW(program, commandLine.data(), nullptr, nullptr, FALSE,
                                        CREATE_NO_WINDOW, nullptr, nullptr, &startup, &child);
  ::SetEnvironmentVariableW(kChildCall, nullptr);
  if (!created) {
    ::CloseHandle(started);
    ADD_FAILURE() << "Cannot start a process: Windows error " << ::GetLastError();
    return false;
  }
  const HANDLE waits[] = {started, child.hProcess};
  const DWORD woke = ::WaitForMultipleObjects(2, waits, FALSE, 120000);
  const DWORD waitError = ::GetLastError();
  ::CloseHandle(started);
  if (woke != WAIT_OBJECT_0) {
    ::TerminateProcess(child.hProcess, 1);
    ::WaitForSingleObject(child.hProcess, INFINITE);
    ::CloseHandle(child.hProcess);
    ::CloseHandle(child.hThread);
    DWORD childExit = 0;
    ::GetExitCodeProcess(child.hProcess, &childExit);
    ADD_FAILURE() << "The child process did not begin the change (wait " << woke << ", error "
                  << waitError << ", exit code " << childExit << ")";
    return false;
  }
  std::this_thread::sleep_for(delay);
  // The exit code tells a kill from a change that gave up (RunChangeForever exits with 1).
  constexpr UINT kKilled = 137;
  ::TerminateProcess(child.hProcess, kKilled);
  ::WaitForSingleObject(child.hProcess, INFINITE);
  DWORD exitCode = 0;
  ::GetExitCodeProcess(child.hProcess, &exitCode);
  ::CloseHandle(child.hProcess);
  ::CloseHandle(child.hThread);
  if (exitCode != kKilled) {
    ADD_FAILURE() << "The change failed in the child process";
    return false;
  }
  return true;
}
#endif

}  // namespace

CrashTally FailEachOperation(const CrashScenario& scenario, InjectedFault fault) {
  CrashTally tally;
  const int injectedError = fault == InjectedFault::kIoFailure ? EIO : ENOSPC;
  for (std::uint64_t k = 1;; ++k) {
    bool reached = false;
    // After the failure the program goes on, or the power goes before the next open.
    for (const std::optional<Ending> ending :
         {std::optional<Ending>(), std::optional(Ending::kPowerLoss),
          std::optional(Ending::kPowerLossKeepingLastFolderChange)}) {
      SCOPED_TRACE("operation " + std::to_string(k) + " failing with " +
                   std::strerror(injectedError) + (ending ? ", then " + Describe(*ending) : ""));
      TestFolder scratch(TestFolder::Place::kMemory);
      scenario.setUp(scratch.Path());
      FaultInjectingFileSystem fileSystem(FileSystem::System());
      if (fault == InjectedFault::kIoFailure)
        fileSystem.FailOperation(k, EIO);
      else
        fileSystem.FillDiskAtOperation(k);
      const std::exception_ptr failure = RunChange(scenario, fileSystem, scratch.Path());
      reached = fileSystem.OperationCount() >= k;
      if (failure != nullptr) {
        if (!reached) {
          ADD_FAILURE() << "The change fails with no fault injected";
          return tally;
        }
        if (scenario.checkFailure && !ending) {
          try {
            std::rethrow_exception(failure);
          } catch (const std::exception& error) {
            scenario.checkFailure(error, injectedError);
          }
        }
      }
      // A restart clears the fault; the next open finds the disk with room again.
      if (ending)
        End(fileSystem, *ending);
      else
        fileSystem.RestartProcess();
      if (!RecoverAndCheck(scenario, fileSystem, scratch.Path(), tally, failure == nullptr))
        return tally;
    }
    if (!reached || ::testing::Test::HasFailure())
      return tally;
  }
}

CrashTally CrashAtEachOperation(const CrashScenario& scenario, bool crashDuringRecovery) {
  CrashTally tally;
  const std::vector<std::string> changeOperations =
      OperationsOf([&](FaultInjectingFileSystem& fileSystem, const std::filesystem::path& folder) {
        scenario.setUp(folder);
        RunChange(scenario, fileSystem, folder);
      });
  for (std::uint64_t k = 1;; ++k) {
    bool changeDone = false;
    const bool sameAsBefore = SameAsOneBefore(changeOperations, k);
    for (const Ending ending :
         {Ending::kProcessDeath, Ending::kPowerLoss, Ending::kPowerLossKeepingLastFolderChange}) {
      if (ending != Ending::kProcessDeath && sameAsBefore && !changeDone)
        continue;
      SCOPED_TRACE("crash at operation " + std::to_string(k) + ", then " + Describe(ending));
      TestFolder scratch(TestFolder::Place::kMemory);
      FaultInjectingFileSystem fileSystem(FileSystem::System());
      // A change done before operation k must survive the machine stopping now.
      changeDone = !CrashChange(scenario, fileSystem, scratch.Path(), k);
      End(fileSystem, ending);
      if (!RecoverAndCheck(scenario, fileSystem, scratch.Path(), tally, changeDone))
        return tally;
    }
    if (changeDone)
      return tally;
    if (!crashDuringRecovery || sameAsBefore)
      continue;
    const std::vector<std::string> recoveryOperations = OperationsOf(
        [&](FaultInjectingFileSystem& fileSystem, const std::filesystem::path& folder) {
          CrashChange(scenario, fileSystem, folder, k);
          fileSystem.Reboot();
          try {
            scenario.recover(fileSystem, folder);
          } catch (...) {
          }
        });
    for (std::uint64_t j = 1;; ++j) {
      if (SameAsOneBefore(recoveryOperations, j))
        continue;
      bool recovered = false;
      for (const Ending ending : kPowerLosses) {
        SCOPED_TRACE("crash at operation " + std::to_string(k) +
                     ", a power loss, a crash at operation " + std::to_string(j) +
                     " of the recovery, then " + Describe(ending));
        TestFolder scratch(TestFolder::Place::kMemory);
        FaultInjectingFileSystem fileSystem(FileSystem::System());
        CrashChange(scenario, fileSystem, scratch.Path(), k);
        fileSystem.Reboot();
        fileSystem.CrashAtOperation(j);
        try {
          scenario.recover(fileSystem, scratch.Path());
        } catch (...) {
        }
        // A recovery done before operation j must survive the machine stopping now.
        recovered = !fileSystem.Crashed();
        End(fileSystem, ending);
        if (!RecoverAndCheck(scenario, fileSystem, scratch.Path(), tally))
          return tally;
      }
      if (recovered)
        break;
    }
  }
}

CrashTally KillAtRandomMoments(const CrashScenario& scenario, int trials, std::uint32_t seed) {
  using std::chrono::microseconds;
  CrashTally tally;
#ifdef _WIN32
  // The calls are counted within the test at hand, which is all that a child runs.
  static std::string test;
  static int calls = 0;
  const ::testing::TestInfo* current = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::string name = std::string(current->test_suite_name()) + "." + current->name();
  if (name != test) {
    test = name;
    calls = 0;
  }
  const int call = ++calls;
  RunChangeIfChild(scenario, call);
  if (IsChild())
    return tally;
  // A process takes seconds to start under Wine: fewer trials, so that a run stays in minutes.
  trials = std::min(trials, kKillTrialsOnWindows);
#endif
  // Spread the kills over a few runs of the change, however fast this machine runs it.
  microseconds once{};
  {
    TestFolder scratch(TestFolder::Place::kMemory);
    scenario.setUp(scratch.Path());
    const auto started = std::chrono::steady_clock::now();
    scenario.change(FileSystem::System(), scratch.Path());
    once = std::max(
        std::chrono::duration_cast<microseconds>(std::chrono::steady_clock::now() - started),
        microseconds(100));
  }
  std::mt19937 random(seed);
  std::uniform_int_distribution<long long> delays(0, 3 * once.count());

  for (int trial = 1; trial <= trials; ++trial) {
    const microseconds delay(delays(random));
    SCOPED_TRACE("trial " + std::to_string(trial) + ", killed after " +
                 std::to_string(delay.count()) + " microseconds");
    TestFolder scratch(TestFolder::Place::kMemory);
    scenario.setUp(scratch.Path());
#ifdef _WIN32
    if (!KillChildAfter(call, scratch.Path(), delay))
      return tally;
#else
    const pid_t child = ::fork();
    if (child < 0) {
      ADD_FAILURE() << "Cannot start a process: " << std::strerror(errno);
      return tally;
    }
    if (child == 0)
      RunChangeForever(scenario, scratch.Path());
    std::this_thread::sleep_for(delay);
    ::kill(child, SIGKILL);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFSIGNALED(status)) {
      ADD_FAILURE() << "The change failed in the child process";
      return tally;
    }
#endif
    if (!RecoverAndCheck(scenario, FileSystem::System(), scratch.Path(), tally))
      return tally;
  }
  return tally;
}

}  // namespace zipfixtest
