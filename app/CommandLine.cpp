#include "app/CommandLine.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <optional>
#include <string>

#include "app/CommandLineArguments.h"
#include "app/CommandLineReports.h"
#include "app/ExitStatus.h"
#include "app/ProgressLine.h"
#include "app/ZipCheck.h"
#include "app/ZipRepair.h"
#include "common/ErrorMessages.h"

namespace {

// Repairs one folder; whether it is repaired or was already right.
bool Fix(const std::string& folder, bool quiet) {
  ProgressLine line(!quiet);
  ZipRepairOptions options;
  options.progress = [&](const ZipRepairProgress& progress) {
    line.Show(progress.recordCount, RepairProgressText(folder, progress));
  };
  std::optional<ZipRepairResult> repaired;
  try {
    repaired = RepairZipTable(folder, options);
  } catch (...) {
    // The message of the window's error box.
    const std::string message = ErrorBoxText(CurrentExceptionMessage());
    line.Clear();
    ReportFolder(folder, message);
    return false;
  }
  line.Clear();
  const ZipRepairResult& result = *repaired;
  const std::string message = ZipRepairMessage(result.outcome);
  if (result.outcome == ZipRepairOutcome::CouldNotOpen) {
    // The window keeps the cause to itself; over a fleet it is what the operator needs.
    ReportFolder(folder, message + "\n" + result.cause);
    return false;
  }
  if (!quiet)
    ReportFolder(folder, message);
  // The command goes on to the next folder or ends: neither need wait for the space to be freed.
  ReleaseReplacedTableInBackground();
  return true;
}

// Reports what the repair would find in one folder; whether the folder is ready for it.
bool Check(const std::string& folder, bool quiet) {
  ProgressLine line(!quiet);
  ZipCheckReport report;
  try {
    report = CheckZipTable(folder, [&](std::uint32_t done, std::uint32_t total) {
      line.Show(total, CheckProgressText(folder, done, total));
    });
  } catch (...) {
    const std::string message = CurrentExceptionMessage();
    line.Clear();
    ReportFolder(folder, "cannot read the table\n" + message);
    return false;
  }
  line.Clear();
  const bool ready = !report.RepairWouldStop();
  if (!quiet || !ready)
    ReportFolder(folder, CheckText(report));
  return ready;
}

}  // namespace

std::string NoDisplayMessage(std::string_view program) {
  return "zipfix: no display to show the window on (DISPLAY and WAYLAND_DISPLAY are not set); '" +
         std::string(program) + " --fix DIR...' repairs without one\n";
}

namespace {

// The exit status once the standard output has been written: a report that did not reach it (a
// full disk, a reader that went away) fails the run, as it fails other tools, though what was
// repaired stays repaired. The stream's error flag stays set from the first failed write.
int StatusAfterOutput(int status) {
  const bool flushed = std::fflush(stdout) == 0;
  if (flushed && std::ferror(stdout) == 0)
    return status;
  // errno names the cause only when the flush itself failed; an earlier write's is gone.
  const std::string cause = flushed ? "a write failed" : std::strerror(errno);
  Write(stderr, "zipfix: the report could not be written to the standard output (" + cause + ")\n");
  return status == kExitAllRight ? kExitFailed : status;
}

}  // namespace

int RunCommandLine(std::string_view program, std::span<const std::string_view> arguments,
                   std::string_view version) {
#ifdef SIGPIPE
  // A reader of the report that goes away must not end the run between two folders: the write
  // fails instead, the remaining folders are still worked on, and the exit status tells.
  std::signal(SIGPIPE, SIG_IGN);
#endif
  CommandLineRequest request;
  try {
    request = ReadArguments(arguments);
  } catch (const UsageError& error) {
    Write(stderr, "zipfix: " + std::string(error.what()) + " (see '" + std::string(program) +
                      " --help')\n");
    return kExitUsage;
  }
  if (request.help) {
    Write(stdout, CommandLineHelp(program));
    return StatusAfterOutput(kExitAllRight);
  }
  if (request.version) {
    Write(stdout, "zipfix (Quorvel Zip code file repair utility) " + std::string(version) + "\n");
    return StatusAfterOutput(kExitAllRight);
  }
  bool allRight = true;
  for (const std::string& folder : request.folders) {
    const bool right = request.mode == CommandLineRequest::Mode::Fix ? Fix(folder, request.quiet)
                                                                     : Check(folder, request.quiet);
    allRight = allRight && right;
  }
  return StatusAfterOutput(ExitStatusOf(allRight));
}
