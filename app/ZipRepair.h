#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>

class TComponent;

// The repair of the street data table zip.dbf in one folder, as "Fix Zips" runs it; the command
// line and the benchmark run the same routine.
//
// The open phase (open the table for exclusive use, find Zip, test its type) changes nothing and
// ends the repair when the table cannot be opened or Zip is text already. Otherwise the repair
// phase makes three steps: Zip becomes five-character text, every code is rewritten padded with
// zeros, and the table gets a primary index over its first field. They are one change of the
// table, committed after the last close: a failure anywhere, or a crash at any instant, leaves the
// table and its companion files as they were, and "Done" means all of it is done. The table stays
// locked from the first open to the end.

enum class ZipRepairOutcome {
  Repaired,      // every step went through
  AlreadyRight,  // Zip is text already: nothing was changed
  CouldNotOpen,  // the open phase failed: nothing was changed
};

// What the repair came to. There is no empty result: one that nothing set cannot read as a repair.
struct ZipRepairResult {
  ZipRepairResult(ZipRepairOutcome reached, std::string failure)
      : outcome(reached), cause(std::move(failure)) {}

  ZipRepairOutcome outcome;
  std::string cause;  // CouldNotOpen: the failure's own message
};

// The steps of the repair phase, in the order they run.
enum class ZipRepairStep {
  Restructuring,  // the first change to the file: Zip made text
  Rewriting,      // the table reopened, and the pass over every record
  Indexing,       // the primary index added
  Closing,        // the last close, and the commit that makes the three steps the table's
};

struct ZipRepairProgress {
  ZipRepairStep step = ZipRepairStep::Restructuring;
  std::uint32_t recordsDone = 0;  // Rewriting: records rewritten so far
  std::uint32_t recordCount = 0;  // the table's records, deleted ones included
};

struct ZipRepairOptions {
  // Owns the table object while the repair runs (the main window, for "Fix Zips").
  TComponent* owner = nullptr;
  // Told the result when the open phase ends the repair, while the table is still as far open as
  // the open phase got it: what is said about the table then is said before another program can
  // change it.
  std::function<void(const ZipRepairResult&)> beforeRelease;
  // Told as each step of the repair phase begins, and during the pass every
  // kRewriteProgressRecords records (app/ZipCodeRewrite.h).
  std::function<void(const ZipRepairProgress&)> progress;
};

// The message the main window shows for an outcome.
const char* ZipRepairMessage(ZipRepairOutcome outcome);

// Repairs zip.dbf (found as "Zip.dbf", in any letter case) in folder. A failure in the repair
// phase leaves as the exception that stopped it, once the table is closed, its object destroyed
// and the change rolled back; a failure of that close or of the commit is raised only when nothing
// failed before it.
//
// After a repair, the table file it replaced stays open in this process, apart from the table:
// the file system frees its space at its last close, which on a large table takes a while. The
// caller tells the outcome first, then lets go of it with ReleaseReplacedTable (or ends). A caller
// about to end lets go with ReleaseReplacedTableInBackground: where the platform allows, a process
// of its own makes the last close, so that the caller's end does not wait for the space to be
// freed.
ZipRepairResult RepairZipTable(const std::string& folder, const ZipRepairOptions& options = {});
void ReleaseReplacedTable();
void ReleaseReplacedTableInBackground();
