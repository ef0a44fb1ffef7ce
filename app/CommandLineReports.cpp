/*
 * Turns results into the text an operator reads. The text builders only return strings, while
 * ReportFolder and Write do the output. CheckText assembles its report from LevelName, FaultText
 * and Megabytes, and leaves the folder name, the indentation and the final newline to
 * ReportFolder. The progress texts are single lines without a newline, since ProgressLine rewrites
 * them in place.
 */
#include "app/CommandLineReports.h"

#include <cstddef>

#include "app/ProgressLine.h"

void Write(std::FILE* stream, std::string_view text) {
  // The result is not looked at here: a failed write sets the stream's error flag, which
  // RunCommandLine tests for the standard output at the end of the run.
  std::fwrite(text.data(), 1, text.size(), stream);
}

void ReportFolder(const std::string& folder, std::string_view message) {
  std::string text = folder + ": ";
  for (const char c : message) {
    text += c;
    if (c == '\n')
      text += "  ";
  }
  // Drops trailing newlines along with the indentation just added after them: "a\nb\n" for folder
  // D becomes "D: a", then "  b", with one newline at the end.
  while (!text.empty() && (text.back() == ' ' || text.back() == '\n'))
    text.pop_back();
  text += '\n';
  Write(stdout, text);
  // Sends each report out as soon as its folder is done, even when the output is a pipe or a file
  // and would otherwise be held in the buffer.
  std::fflush(stdout);
}

std::string RepairProgressText(const std::string& folder, const ZipRepairProgress& progress) {
  std::string text = folder + ": ";
  // Only the rewriting step has a record count to show; the others are named without a percentage.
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
  return text;
}

std::string CheckProgressText(const std::string& folder, std::uint32_t done, std::uint32_t total) {
  return folder + ": reading the records, " + Percent(done, total);
}

namespace {

// The level that the table's version byte names. The byte alone is the name: 0x03 is written by
// dBASE III+, IV and 5 alike, and the repair keeps it, so a table is called the same before and
// after the repair even though the index that the repair adds is a dBASE IV feature.
std::string LevelName(const ZipCheckReport& report) {
  // The version byte is interpreted for dBASE tables alone; other types go by the engine's type
  // name.
  if (report.tableType != "DBASE")
    return report.tableType == "FOXPRO" ? "FoxPro" : report.tableType;
  switch (report.versionByte) {
    case 0x03:
      return "dBASE III+/IV";
    case 0x83:
      return "dBASE III+";
    case 0x8B:
      return "dBASE IV";
    case 0x04:
    case 0x8C:
      return "dBASE 7";
    default:
      return "dBASE";
  }
}

std::string FaultText(const ZipCheckFault& fault) {
  if (fault.count == 0)
    return "none";
  // The count covers all faults, the list only the first few: a count of 5 with records 3 and 8
  // listed gives "5 (records 3, 8, ...)". Singular or plural follows the number listed, not the
  // count.
  std::string text =
      std::to_string(fault.count) + (fault.firstRecords.size() == 1 ? " (record " : " (records ");
  for (std::size_t i = 0; i < fault.firstRecords.size(); ++i)
    text += (i > 0 ? ", " : "") + std::to_string(fault.firstRecords[i]);
  if (fault.count > fault.firstRecords.size())
    text += ", ...";
  return text + ")";
}

std::string Megabytes(std::uintmax_t bytes) {
  // Rounds up to whole units of 1,048,576 bytes, so 1 byte reads "1 MB" and 1,048,577 bytes read
  // "2 MB".
  return std::to_string((bytes + (1u << 20) - 1) >> 20) + " MB";
}

}  // namespace

std::string CheckText(const ZipCheckReport& report) {
  // With a change pending the table has not been read, so the other members have nothing to report
  // and this text stands alone.
  if (!report.pendingChange.empty())
    return report.pendingChange +
           "\nthe table is not read until then, so that --check changes nothing";
  std::string text = LevelName(report) + " table, " + std::to_string(report.records) +
                     (report.records == 1 ? " record, " : " records, ") +
                     std::to_string(report.deleted) + " deleted\n";
  // Decimals are given for a number only, as in "N(5,0), a number" against "C(5), text".
  text += "Zip (stored as " + report.zipName + "): " + report.zipTypeLetter + "(";
  text += std::to_string(report.zipWidth);
  if (!report.zipIsText) {
    // Appended, not "," + number: GCC 12 at -O3 warns falsely (-Wrestrict) on that form.
    text += ',';
    text += std::to_string(report.zipDecimals);
  }
  text += report.zipIsText ? "), text\n" : "), a number\n";
  // A Zip that is already text leaves nothing to repair, so the counts, the obstacles and the
  // closing verdict are all skipped; the index tags are listed either way.
  if (report.zipIsText) {
    text += std::string(ZipRepairMessage(ZipRepairOutcome::AlreadyRight)) + "\n";
  } else {
    text += "codes the repair would change: " + std::to_string(report.codesToChange) + "\n";
    text += "blank or unreadable codes: " + FaultText(report.blankOrUnreadable) + "\n";
    text += "codes that do not fit five characters: " + FaultText(report.tooLong) + "\n";
    text += "repeated values in the first field (" + report.firstField +
            "): " + FaultText(report.repeatedKeys) + "\n";
    // Each obstacle adds its own line, so that one check shows them together.
    if (report.tableType != "DBASE")
      text += "the repair changes only dBASE tables\n";
    if (report.readOnly)
      text += "the table is read-only\n";
    if (!report.folderWritable)
      text += "the table's folder cannot be written: the repair makes its new files there\n";
    if (report.freeBytes < report.neededBytes)
      text += "free space on the volume: " + Megabytes(report.freeBytes) +
              ", the repair needs at least " + Megabytes(report.neededBytes) + "\n";
    if (!report.refusal.empty())
      text += "the repair would refuse the table:\n" + report.refusal + "\n";
  }
  text += "index tags: ";
  for (std::size_t i = 0; i < report.indexTags.size(); ++i)
    text += (i > 0 ? ", " : "") + report.indexTags[i];
  text += report.indexTags.empty() ? "none\n" : "\n";
  // The verdict comes from the same RepairWouldStop() that decides Check's result, so text and
  // exit status agree.
  if (!report.zipIsText)
    text +=
        report.RepairWouldStop() ? "the repair would stop on this table" : "ready for the repair";
  return text;
}
