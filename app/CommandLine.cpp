#include "app/CommandLine.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "app/ZipCheck.h"
#include "app/ZipRepair.h"
#include "common/Utf8Path.h"
#include "platform/Dialogs.h"

namespace {

constexpr int kStatusAllRight = 0;
constexpr int kStatusFailed = 1;
constexpr int kStatusUsage = 2;

// Tables with more records than this take long enough for a silent terminal to look hung.
constexpr std::uint32_t kProgressRecords = 1'000'000;

constexpr std::string_view kHelp =
    R"(Usage: zipfix
  or:  zipfix --fix [--quiet] DIR...
  or:  zipfix --check [--quiet] DIR...
Repair the Zip field of the Quorvel street data table zip.dbf, in place: Zip becomes
five-character text, every code is padded with zeros (2134 becomes 02134), and the
table gets a primary index over its first field.

With no arguments, open the window (this needs a display).

      --fix      repair zip.dbf in each DIR, one after another, as the window's
                   "Fix Zips" does: in place, with no backup and no undo; each DIR
                   is reported with the message the window would show
      --check    change nothing: report, for each DIR, the table's level and records,
                   the type of Zip, how many codes the repair would change, and the
                   values that would stop it, and the index tags the table has
  -q, --quiet    report only the folders that fail, and show no progress
      --help     display this help and exit
      --version  output version information and exit

A table of more than a million records shows its progress on the standard error
when that is a terminal.

Exit status:
 0  every DIR was repaired or already right (--check: is ready for the repair),
 1  some DIR failed (--check: cannot be read, or has values that would stop the repair),
 2  the command line is wrong; nothing was done.
)";

// Everything the command line asked for, once it has been read whole.
struct Request {
  enum class Mode { None, Fix, Check } mode = Mode::None;
  bool quiet = false;
  bool help = false;
  bool version = false;
  std::vector<std::string> folders;
};

class UsageError : public std::exception {
 public:
  explicit UsageError(std::string message) : message_(std::move(message)) {}
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::string message_;
};

Request ReadArguments(std::span<const std::string_view> arguments) {
  Request request;
  const auto setMode = [&](Request::Mode mode) {
    if (request.mode != Request::Mode::None && request.mode != mode)
      throw UsageError("--fix and --check cannot be given together");
    request.mode = mode;
  };
  bool options = true;
  for (const std::string_view argument : arguments) {
    if (options && argument == "--") {
      options = false;
    } else if (options && argument.size() > 1 && argument.front() == '-') {
      if (argument == "--fix")
        setMode(Request::Mode::Fix);
      else if (argument == "--check")
        setMode(Request::Mode::Check);
      else if (argument == "--quiet" || argument == "-q")
        request.quiet = true;
      else if (argument == "--help")
        request.help = true;
      else if (argument == "--version")
        request.version = true;
      else
        throw UsageError("unrecognized option '" + std::string(argument) + "'");
    } else {
      request.folders.emplace_back(argument);
    }
  }
  if (request.help || request.version)
    return request;
  if (request.mode == Request::Mode::None)
    throw UsageError("say what to do with the folders: --fix or --check");
  if (request.folders.empty())
    throw UsageError(std::string(request.mode == Request::Mode::Fix ? "--fix" : "--check") +
                     " needs at least one folder");
  // Every folder is tested before the first is worked on, so that a mistyped one changes nothing.
  for (const std::string& folder : request.folders) {
    std::error_code error;
    const std::filesystem::file_status status =
        std::filesystem::status(PathFromUtf8(folder), error);
    if (error && error != std::errc::no_such_file_or_directory)
      throw UsageError("'" + folder + "': " + error.message());
    if (!std::filesystem::exists(status))
      throw UsageError("'" + folder + "': no such folder");
    if (!std::filesystem::is_directory(status))
      throw UsageError("'" + folder + "': not a folder (give the folder that holds zip.dbf)");
  }
  return request;
}

void Write(std::FILE* stream, std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stream);
}

// The report of one folder: the folder, then the message; a message of several lines goes on with
// each further line indented.
void Report(const std::string& folder, std::string_view message) {
  std::string text = folder + ": ";
  for (const char c : message) {
    text += c;
    if (c == '\n')
      text += "  ";
  }
  while (!text.empty() && (text.back() == ' ' || text.back() == '\n'))
    text.pop_back();
  text += '\n';
  Write(stdout, text);
  std::fflush(stdout);
}

// One line on the standard error, rewritten in place as the work goes on, and wiped before
// anything else is written. It shows only on a terminal and only for a large table.
class ProgressLine {
 public:
  explicit ProgressLine(bool wanted) : wanted_(wanted && ::isatty(STDERR_FILENO) == 1) {}
  ~ProgressLine() { Clear(); }
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  void Show(std::uint32_t recordCount, const std::string& text) {
    if (!wanted_ || recordCount <= kProgressRecords)
      return;
    Write(stderr, "\r\x1b[K" + text);
    std::fflush(stderr);
    shown_ = true;
  }
  void Clear() {
    if (!shown_)
      return;
    Write(stderr, "\r\x1b[K");
    std::fflush(stderr);
    shown_ = false;
  }

 private:
  bool wanted_;
  bool shown_ = false;
};

std::string Percent(std::uint32_t done, std::uint32_t total) {
  return std::to_string(total == 0 ? 100 : static_cast<unsigned>(100.0 * done / total)) + "%";
}

std::string MessageOfCurrentException() {
  try {
    throw;
  } catch (const std::exception& error) {
    return error.what();
  } catch (...) {
    return "an unknown failure";
  }
}

// Repairs one folder; whether it is repaired or was already right.
bool Fix(const std::string& folder, bool quiet) {
  ProgressLine line(!quiet);
  ZipRepairOptions options;
  options.progress = [&](const ZipRepairProgress& progress) {
    std::string text = folder + ": ";
    switch (progress.step) {
      case ZipRepairStep::Restructuring:
        text += "making Zip text";
        break;
      case ZipRepairStep::Rewriting:
        text += "rewriting the codes, " + Percent(progress.recordsDone, progress.recordCount);
        break;
      case ZipRepairStep::Indexing:
        text += "adding the primary index";
        break;
      case ZipRepairStep::Closing:
        text += "writing to the disk";
        break;
    }
    line.Show(progress.recordCount, text);
  };
  ZipRepairResult result;
  try {
    result = RepairZipTable(folder, options);
  } catch (...) {
    // The message of the window's error box.
    const std::string message = ErrorBoxText(MessageOfCurrentException());
    line.Clear();
    Report(folder, message);
    return false;
  }
  line.Clear();
  const std::string message = ZipRepairMessage(result.outcome);
  if (result.outcome == ZipRepairOutcome::CouldNotOpen) {
    // The window keeps the cause to itself; over a fleet it is what the operator needs.
    Report(folder, message + "\n" + result.cause);
    return false;
  }
  if (!quiet)
    Report(folder, message);
  return true;
}

std::string LevelName(const ZipCheckReport& report) {
  if (report.tableType != "DBASE")
    return report.tableType == "FOXPRO" ? "FoxPro" : report.tableType;
  switch (report.level) {
    case 3:
      return "dBASE III+";
    case 4:
      return "dBASE IV";
    case 7:
      return "dBASE 7";
    default:
      return "dBASE level " + std::to_string(report.level);
  }
}

std::string FaultText(const ZipCheckFault& fault) {
  if (fault.count == 0)
    return "none";
  std::string text =
      std::to_string(fault.count) + (fault.firstRecords.size() == 1 ? " (record " : " (records ");
  for (std::size_t i = 0; i < fault.firstRecords.size(); ++i)
    text += (i > 0 ? ", " : "") + std::to_string(fault.firstRecords[i]);
  if (fault.count > fault.firstRecords.size())
    text += ", ...";
  return text + ")";
}

std::string CheckText(const ZipCheckReport& report) {
  std::string text = LevelName(report) + " table, " + std::to_string(report.records) +
                     (report.records == 1 ? " record, " : " records, ") +
                     std::to_string(report.deleted) + " deleted\n";
  text += "Zip (stored as " + report.zipName + "): " + report.zipTypeLetter + "(";
  text += std::to_string(report.zipWidth);
  if (!report.zipIsText) {
    // Appended, not "," + number: GCC 12 at -O3 warns falsely (-Wrestrict) on that form.
    text += ',';
    text += std::to_string(report.zipDecimals);
  }
  text += report.zipIsText ? "), text\n" : "), a number\n";
  if (report.zipIsText) {
    text += std::string(ZipRepairMessage(ZipRepairOutcome::AlreadyRight)) + "\n";
  } else {
    text += "codes the repair would change: " + std::to_string(report.codesToChange) + "\n";
    text += "blank or unreadable codes: " + FaultText(report.blankOrUnreadable) + "\n";
    text += "codes that do not fit five characters: " + FaultText(report.tooLong) + "\n";
    text += "repeated values in the first field (" + report.firstField +
            "): " + FaultText(report.repeatedKeys) + "\n";
    if (report.tableType != "DBASE")
      text += "the repair changes only dBASE tables\n";
    if (report.readOnly)
      text += "the table is read-only\n";
  }
  text += "index tags: ";
  for (std::size_t i = 0; i < report.indexTags.size(); ++i)
    text += (i > 0 ? ", " : "") + report.indexTags[i];
  text += report.indexTags.empty() ? "none\n" : "\n";
  if (!report.zipIsText)
    text +=
        report.RepairWouldStop() ? "the repair would stop on this table" : "ready for the repair";
  return text;
}

// Reports what the repair would find in one folder; whether the folder is ready for it.
bool Check(const std::string& folder, bool quiet) {
  ProgressLine line(!quiet);
  ZipCheckReport report;
  try {
    report = CheckZipTable(folder, [&](std::uint32_t done, std::uint32_t total) {
      line.Show(total, folder + ": reading the records, " + Percent(done, total));
    });
  } catch (...) {
    const std::string message = MessageOfCurrentException();
    line.Clear();
    Report(folder, "cannot read the table\n" + message);
    return false;
  }
  line.Clear();
  const bool ready = !report.RepairWouldStop();
  if (!quiet || !ready)
    Report(folder, CheckText(report));
  return ready;
}

}  // namespace

bool DisplayAvailable() {
#if defined(_WIN32) || defined(__APPLE__)
  return true;  // the desktop is always there to show on
#else
  const auto set = [](const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
  };
  if (set("DISPLAY") || set("WAYLAND_DISPLAY"))
    return true;
  // A list of platforms to try in turn, each with its options after a colon.
  const char* platforms = std::getenv("QT_QPA_PLATFORM");
  if (platforms == nullptr)
    return false;
  std::string_view list(platforms);
  while (!list.empty()) {
    const std::size_t end = list.find(';');
    const std::string_view entry = list.substr(0, end);
    const std::string_view name = entry.substr(0, entry.find(':'));
    for (const std::string_view headless :
         {"offscreen", "minimal", "minimalegl", "eglfs", "linuxfb", "vnc", "vkkhrdisplay"})
      if (name == headless)
        return true;
    list = end == std::string_view::npos ? std::string_view() : list.substr(end + 1);
  }
  return false;
#endif
}

int RunCommandLine(std::span<const std::string_view> arguments, std::string_view version) {
  Request request;
  try {
    request = ReadArguments(arguments);
  } catch (const UsageError& error) {
    Write(stderr, "zipfix: " + std::string(error.what()) + " (see 'zipfix --help')\n");
    return kStatusUsage;
  }
  if (request.help) {
    Write(stdout, kHelp);
    return kStatusAllRight;
  }
  if (request.version) {
    Write(stdout, "zipfix (Quorvel Zip code file repair utility) " + std::string(version) + "\n");
    return kStatusAllRight;
  }
  bool allRight = true;
  for (const std::string& folder : request.folders) {
    const bool right = request.mode == Request::Mode::Fix ? Fix(folder, request.quiet)
                                                          : Check(folder, request.quiet);
    allRight = allRight && right;
  }
  return allRight ? kStatusAllRight : kStatusFailed;
}
