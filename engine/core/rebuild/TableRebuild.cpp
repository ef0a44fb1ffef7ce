// How the rebuilds of a table change its files on disk, and what a crash at any instant leaves.
// The atomic step is FileTransaction's (its states S0-S6 are set out at the top of
// FileTransaction.cpp); this is how each rebuild uses it. Names are those of a table zip.dbf.
//
// Restructure (RebuildTable, below). The caller holds the table open and locked exclusively from
// before R0 until after R3.
//   R0 planning    the request is checked against the table and decoded (RestructureRequest);
//                  nothing is written. Any refusal: old.
//   R1 staging     zip.dbf.~rebuild-new receives the new header and every record, converted;
//                  zip.mdx.~rebuild-new the new index, sorted in memory or through runs in
//                  zip.sort.~rebuild-new, which goes once the index is written. A value that does
//                  not fit, a key held twice in a unique tag, a full disk: the transaction aborts
//                  and removes what was staged. Crash: the next open's recovery removes the
//                  leftovers. Old.
//   R2 committing  FileTransaction::Commit: with an index, both replacements are recorded in
//                  zip.dbf.~rebuild-journal and renamed over zip.dbf and zip.mdx; a crash before
//                  the journal is durable leaves old, after it recovery finishes the renames: new.
//                  Without an index, the one replacement is renamed alone: old or new.
//   R3 settled     the caller removes zip.dbf.~rebuild-index, the mark that posts may have left
//                  the index behind the records: the new index was built from them. Crash before:
//                  the next open rebuilds the index from the same records once more. New.
//
// Index add (AddIndexTag, IndexCreation.cpp): the table file is not copied.
//   I1 staging     zip.mdx.~rebuild-new receives every tag, the table's and the new one. Crash:
//                  old.
//   I2 committing  the journal records the replacement of zip.mdx and the patch of zip.dbf's
//                  header (production index flag, the key field's index flag, the date); the
//                  rename and the patch follow and are flushed. Before the journal is durable:
//                  old; after: recovery renames and patches again: new.
//
// The index rebuilt after a crash (RebuildIndexFromRecords) replaces zip.mdx alone: old or new.
// The engine runs RecoverTable before it opens or rebuilds a table, so no one reads a change half
// done.
//
// Inside a table change (TableChange: the repair's restructure, pass and index add as one unit)
// each of these stages into the change's one transaction instead of committing: R1 and I1 write
// their files beside the table, a second step replaces what the first staged, the pass posts into
// the staged table, and the one commit at the change's end is R2 for everything. Until then the
// table's own files are untouched: a failure or a crash anywhere before the commit point leaves
// them old, and the next open removes what was staged.

#include "core/rebuild/TableRebuild.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "core/indexes/DeletionFlags.h"
#include "core/indexes/TagKeyFeeder.h"
#include "core/rebuild/IndexCreation.h"
#include "core/rebuild/RecordRecipe.h"
#include "core/session/EngineFailure.h"
#include "core/session/EngineResultCodes.h"
#include "core/session/IndexFailures.h"
#include "dbf/RecordWindow.h"
#include "storage/FileTransaction.h"
#include "storage/FlushCadence.h"

namespace engine {

namespace {

// Writes a new table file front to back: its header, then whole records, then the end-of-file
// marker, in blocks that begin and end on multiples of 2 MiB in the file. Written so, the new table
// sits in the page cache in large pieces, and the pass that maps it next takes a fault per piece
// rather than per page. Each record is made in a buffer of its own, which keeps what it was last
// given and starts as the blank record.
class TableFileWriter {
 public:
  TableFileWriter(File& file, std::span<const std::byte> header, std::span<const std::byte> blank)
      : file_(file), flushes_(file), block_(kBlockBytes), record_(blank.begin(), blank.end()) {
    Append(header);
  }

  // The buffer for the next record; the one before it goes to the file.
  std::span<std::byte> Next() {
    if (pending_)
      Append(record_);
    pending_ = true;
    return record_;
  }

  // Writes the last record, the end-of-file marker and what is left of the block.
  void Finish() {
    if (pending_)
      Append(record_);
    pending_ = false;
    const std::byte marker = kEndOfFileMarker;
    Append(std::span(&marker, 1));
    if (used_ > 0)
      file_.WriteAt(offset_, std::span(block_).first(used_));
    // The disk takes the rest of the new table while the steps after the field change run.
    file_.FlushInBackground();
  }

 private:
  static constexpr std::size_t kBlockBytes = std::size_t{2} << 20;

  void Append(std::span<const std::byte> bytes) {
    while (!bytes.empty()) {
      const std::size_t part = std::min(kBlockBytes - used_, bytes.size());
      std::memcpy(block_.data() + used_, bytes.data(), part);
      used_ += part;
      bytes = bytes.subspan(part);
      if (used_ == kBlockBytes) {
        file_.WriteAt(offset_, block_);
        offset_ += kBlockBytes;
        used_ = 0;
        flushes_.Written(kBlockBytes);
      }
    }
  }

  File& file_;
  FlushCadence flushes_;
  std::vector<std::byte> block_;
  std::size_t used_ = 0;
  std::uint64_t offset_ = 0;
  std::vector<std::byte> record_;
  bool pending_ = false;
};

// Records made between two drops of what has been read of the old table from the cache.
constexpr std::uint32_t kDropRecords = 65536;

}  // namespace

std::uint64_t RebuildTable(const HeldTable& table, const RestructurePlan& plan,
                           FileTransaction& transaction) {
  const DbfHeader& old = table.header;
  // The tags are evaluated over the new fields, whose offsets come from the layout; the layout
  // does not depend on them.
  DbfHeader header = NewHeader(old, plan, {});
  std::vector<TableTag> tags;
  if (table.index != nullptr)
    tags = EvaluateTags(*table.index, header.fields, old.recordCount);
  if (plan.newTag)
    tags.push_back(NewTableTag(*plan.newTag, header.fields, old.recordCount, table.files.table));
  header = NewHeader(old, plan, tags);
  const RecordRecipe recipe(plan, old, header, table.files.table);

  // Both files are staged before a byte is written: a read-only index refuses the change at once.
  File& output = transaction.Replace(table.files.table);
  File* indexOutput =
      tags.empty() ? nullptr
                   : &transaction.Replace(ProductionIndexPath(table.fileSystem, table.files));

  std::optional<MdxWriter> index;
  std::optional<TagKeyFeeder> keys;
  if (indexOutput != nullptr) {
    TranslatingIndexFailures(table.files.table, [&] {
      std::vector<MdxTagDefinition> definitions;
      for (const TableTag& tag : tags)
        definitions.push_back(tag.definition);
      index.emplace(table.fileSystem, *indexOutput, IndexScratchPath(table),
                    IndexWriteOptions(table), std::move(definitions));
    });
    keys.emplace(tags, *index, table.files.table);
  }

  const std::vector<std::byte> blank = BlankRecord(header);
  TableFileWriter records(output, SerializeDbfHeader(header), blank);
  RecordWindow window(table.file, old.headerLength, old.recordLength, old.recordCount,
                      kRebuildBlockBytes);
  std::uint64_t notAsAsked = 0;
  // The old table is read once, front to back: what has been read leaves the cache as the walk
  // goes on, so that the new table's pages take the memory it held rather than memory the
  // system has to find (on a virtual machine, memory handed back to its host costs a fault on
  // the host's side when it is touched again). Nothing is lost: the old table is on the disk.
  std::uint64_t dropped = 0;
  for (std::uint32_t i = 0; i < old.recordCount; ++i) {
    const std::span<const std::byte> from = window.Record(i);
    const std::span<std::byte> to = records.Next();
    notAsAsked += recipe.Make(from, to, i + 1);
    if (keys)
      keys->Add(to, i + 1);
    if (i % kDropRecords == kDropRecords - 1) {
      const std::uint64_t read = old.headerLength + std::uint64_t{i + 1} * old.recordLength;
      table.file.DropCachedRange(dropped, read - dropped);
      dropped = read;
    }
  }
  table.file.DropCachedRange(dropped, 0);  // to the end
  records.Finish();
  if (index) {
    const DeletionFlags deletion(table.file, old);
    TranslatingIndexFailures(table.files.table, &deletion, [&] { index->Finish(); });
  }
  return notAsAsked;
}

}  // namespace engine
