#pragma once

// The engine's call interface. Every call returns a 16-bit EngineResult, 0 for success, that the
// caller hands at once to CheckEngineResult. The engine starts at the first table open and then
// stays started for the life of the process; a folder once opened as a database stays connected,
// so a database handle stays valid after the cursor it came from is closed.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/EngineErrors.h"
#include "engine/EngineHandles.h"
#include "engine/EngineRecords.h"

// Cursor property: the translation mode of character data; value 0 is no translation.
inline constexpr std::uint32_t kCursorTranslationMode = 0x00050005;
// Object kind for GetCursorDatabase: the database a cursor belongs to.
inline constexpr std::uint32_t kObjectKindDatabase = 4;

EngineResult SetCursorProperty(EngineCursor cursor, std::uint32_t property, std::uint32_t value);
EngineResult GetCursorProperties(EngineCursor cursor, CursorProperties& properties);
// Fills one descriptor per field, in field order; descriptors must have room for them all.
EngineResult GetFieldDescriptors(EngineCursor cursor, std::span<FieldDescriptor> descriptors);
EngineResult GetCursorDatabase(EngineCursor cursor, std::uint32_t objectKind,
                               EngineDatabase& database);
// Whether the cursor's current record carries the deletion mark: kEngineTrue, else 0. Deleted
// records are visited like any other, so a reader that must tell them apart asks this.
EngineResult GetRecordDeleted(EngineCursor cursor, std::uint16_t& deleted);
// The tag names of the table's production index, in the order of its tag table; none when the
// table has no .mdx. An index the engine cannot read is that failure.
EngineResult GetIndexTagNames(EngineCursor cursor, std::vector<std::string>& names);

// What a change of the table needs of the place it is made in, as far as it can be told
// beforehand: a change writes its new files beside the table file (beside the file a symbolic
// link leads to) before they take the old ones' place.
struct TableRoom {
  bool folderWritable = false;    // this user may make files there
  std::uint64_t freeBytes = 0;    // this user may still write on that volume
  std::uint64_t neededBytes = 0;  // at least: a copy of the table file and of its index
};
// Finds it for the table that cursor has open; writes nothing.
EngineResult GetTableRoom(EngineCursor cursor, TableRoom& room);

// What the next open of a table will finish or undo of a change that was interrupted (a crash, a
// killed program, a disk that failed part way through a commit).
enum class EnginePendingChange : std::uint16_t {
  kNone,
  kUndone,        // staged files of a change never committed: the next open removes them
  kFinished,      // a committed change not yet wholly in place: the next open finishes it
  kIndexRebuilt,  // posts cut short: the next exclusive open rebuilds the production index
};
// Finds it without acting on it: nothing is written, recovered or locked. The table (tableName in
// folder, found as an open finds it) must exist.
EngineResult GetPendingTableChange(std::string_view folder, std::string_view tableName,
                                   EnginePendingChange& pending);

// One change of a table, made of several steps, that reaches its files all at once or not at all.
// BeginTableChange takes the table that cursor has open for exclusive use; from then until the
// change ends, the table stays locked by this process, also while no cursor has it open, and the
// steps (a RestructureTable, the posts of a cursor opened on it again, an index added) are staged
// beside its files. The cursor given may read on but changes nothing: it stands outside the change.
// CommitTableChange makes the staged files the table's, in one step that a crash cannot split;
// RollbackTableChange, or a process that ends without a commit, leaves the files as they were.
// Either ends the change, and needs every cursor on the table closed. A change whose step failed
// can only be rolled back.
EngineResult BeginTableChange(EngineCursor cursor, EngineTableChange& change);
EngineResult CommitTableChange(EngineTableChange change);
EngineResult RollbackTableChange(EngineTableChange change);
// The table file that a commit replaced stays open in this process, apart from the table (a later
// open finds the new file), until CloseReplacedTableFiles or the process's end: the file system
// frees a replaced file's space at its last close, which on a large table takes a while, so that
// a caller can tell the outcome first and let go of it after.
EngineResult CloseReplacedTableFiles();
// The same for a caller about to end: where the platform allows, a process of its own makes the
// last close once this one has let go, so that freeing the space is not waited for.
EngineResult CloseReplacedTableFilesInBackground();

// Rebuilds the table that descriptor names, in database's folder, with its field and index
// operations: field codes 0 (keep), 3 (modify to the field's descriptor) and, after the table's
// fields, 1 (add a blank field), every value carried over and converted; or one index added
// (code 1) to the table's production index, its tags kept up to date by every later post. The
// table must be closed by every cursor of this program; the engine holds it exclusively while it
// works, and the change reaches the disk whole or not at all. Every refusal, and every value that
// does not fit its new field, leaves the files as they were. The descriptor count must be 1, and
// the three options that follow must be 0: the engine offers no copy under another name, no table
// of key violations and no table of problem records.
//
// With analyzeOnly nonzero the engine only checks the request against the table as the
// restructure would (the same checks, with the same refusals: the table's kind and level, a
// production index promised and missing, every new field definition, the new tag and its key,
// and every record's value of a field it changes, converted as the rebuild converts it, the first
// that does not fit refused in the rebuild's words), and writes nothing: it neither recovers an
// interrupted change nor locks more than a shared open does, so the table may stay open in this
// program for reading meanwhile. The keys of a new tag (a value that cannot be a key, a repeated
// key) are not examined. An index descriptor whose tag name is empty gets the name the new tag
// would take.
EngineResult RestructureTable(EngineDatabase database, std::uint16_t descriptorCount,
                              TableRestructureDescriptor* descriptor, std::uint32_t saveAsName,
                              std::uint32_t keyViolationTable, std::uint32_t problemTable,
                              std::uint16_t analyzeOnly);

// A record of the table as an analysis of a field change sees it (AnalyzeRestructureRecords).
struct RestructuredRecord {
  std::uint32_t number = 0;           // from 1, in stored order
  std::span<const std::byte> stored;  // as the table holds it, deletion flag first
  // As the rebuild would write it, in the new field layout: of it, only the fields the change
  // converts are sure to be made. Empty when one of its values does not fit its new field.
  std::span<const std::byte> made;
};

// Records that follow one another in the table, as many as the analysis reads at once: a caller
// that looks at every record of a large table loops over them itself, with no call per record.
struct RestructuredRecords {
  std::uint32_t firstNumber = 0;  // of the first, from 1
  std::uint32_t count = 0;
  std::size_t storedLength = 0;       // of one record as the table holds it
  std::size_t madeLength = 0;         // of one record in the new field layout
  const std::byte* stored = nullptr;  // count records as the table holds them
  const std::byte* made = nullptr;    // count records as the rebuild would write them
  const bool* unmade = nullptr;       // for each record, whether a value of it does not fit
                                      // its new field

  // Record index (from 0, below count).
  RestructuredRecord operator[](std::uint32_t index) const {
    return {firstNumber + index,
            {stored + index * storedLength, storedLength},
            unmade[index] ? std::span<const std::byte>()
                          : std::span<const std::byte>(made + index * madeLength, madeLength)};
  }
};
// Valid for the call only; it must not raise.
using RestructuredRecordsVisitor = std::function<void(const RestructuredRecords&)>;

// RestructureTable with analyzeOnly, for a request that changes fields, that also hands every
// record in stored order to visit, a run of records at a time, made as the rebuild would make
// it: a caller that wants to know more of the records than whether the change goes through needs
// no walk of its own. The refusals are the analysis's, with one difference: a value that does not
// fit its new field, or that cannot be a key of one of the table's own tags, does not end the walk;
// the first of them, in record order, is raised once every record has been visited. A refusal of
// the request itself (the table's kind, a field definition) comes before the first record is
// visited.
EngineResult AnalyzeRestructureRecords(EngineDatabase database,
                                       TableRestructureDescriptor* descriptor,
                                       const RestructuredRecordsVisitor& visit);

// Raises EDBEngineError, with the engine's texts for the failure, when the low 16 bits of result
// are not zero.
void CheckEngineResult(EngineResult result);
