/*
 * Reads the arguments in one pass into a CommandLineRequest, then tests the request as a whole,
 * and throws UsageError at the first thing found wrong. Order matters: options are judged as they
 * are met, help and version return next, and only then are the mode, the folder list and each
 * folder on the disk tested. A request that is returned without help or version therefore has a
 * mode and at least one folder.
 */
#include "app/CommandLineArguments.h"

#include <filesystem>
#include <system_error>

#include "common/Utf8Path.h"

namespace {

// The help after its usage lines, which name the program as it was started.
constexpr std::string_view kHelp =
    R"(Repair the Zip field of the Quorvel street data table zip.dbf, in place: Zip becomes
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

}  // namespace

CommandLineRequest ReadArguments(std::span<const std::string_view> arguments) {
  CommandLineRequest request;
  // Giving the same mode twice is accepted; only a different second one is refused, whichever came
  // first.
  const auto setMode = [&](CommandLineRequest::Mode mode) {
    if (request.mode != CommandLineRequest::Mode::None && request.mode != mode)
      throw UsageError("--fix and --check cannot be given together");
    request.mode = mode;
  };
  // Turned off by the first "--": whatever follows is a folder, so "--fix -- --quiet" repairs a
  // folder named "--quiet", and a second "--" is a folder too.
  bool options = true;
  for (const std::string_view argument : arguments) {
    if (options && argument == "--") {
      options = false;
    } else if (options && argument.size() > 1 && argument.front() == '-') {
      if (argument == "--fix")
        setMode(CommandLineRequest::Mode::Fix);
      else if (argument == "--check")
        setMode(CommandLineRequest::Mode::Check);
      else if (argument == "--quiet" || argument == "-q")
        request.quiet = true;
      else if (argument == "--help")
        request.help = true;
      else if (argument == "--version")
        request.version = true;
      else
        throw UsageError("unrecognized option '" + std::string(argument) + "'");
    } else {
      // A lone "-" and an empty argument also land here. The text is copied, so the request
      // doesn't depend on the caller's views.
      request.folders.emplace_back(argument);
    }
  }
  // Help and version need neither mode nor folder, so they leave before those tests; an unknown
  // option beside them has already thrown.
  if (request.help || request.version)
    return request;
  if (request.mode == CommandLineRequest::Mode::None)
    throw UsageError("say what to do with the folders: --fix or --check");
  if (request.folders.empty())
    throw UsageError(
        std::string(request.mode == CommandLineRequest::Mode::Fix ? "--fix" : "--check") +
        " needs at least one folder");
  // Every folder is tested before the first is worked on, so that a mistyped one changes nothing.
  for (const std::string& folder : request.folders) {
    // With an error_code, status() reports a failure here instead of throwing filesystem_error,
    // which the caller's UsageError handler would not catch.
    std::error_code error;
    const std::filesystem::file_status status =
        std::filesystem::status(PathFromUtf8(folder), error);
    // A missing path is left to the next test for its plainer message; other failures, such as a
    // parent that may not be searched, carry the system's own text.
    if (error && error != std::errc::no_such_file_or_directory)
      throw UsageError("'" + folder + "': " + error.message());
    if (!std::filesystem::exists(status))
      throw UsageError("'" + folder + "': no such folder");
    // status() follows symbolic links, so a link to a folder passes.
    if (!std::filesystem::is_directory(status))
      throw UsageError("'" + folder + "': not a folder (give the folder that holds zip.dbf)");
  }
  return request;
}

std::string CommandLineHelp(std::string_view program) {
  const std::string name(program);
  return "Usage: " + name + "\n  or:  " + name + " --fix [--quiet] DIR...\n  or:  " + name +
         " --check [--quiet] DIR...\n" + std::string(kHelp);
}
