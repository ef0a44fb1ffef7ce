// The RestructureTable call: resolves the request's references, holds the table exclusively, and
// has it rebuilt (TableRebuild) or indexed (IndexCreation) as the checked request plans it.

#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>
#include <string>

#include "core/indexes/ProductionIndexUpkeep.h"
#include "core/rebuild/ConversionTrial.h"
#include "core/rebuild/IndexCreation.h"
#include "core/rebuild/RestructurePlan.h"
#include "core/rebuild/TableChange.h"
#include "core/rebuild/TableRebuild.h"
#include "core/session/EngineSession.h"
#include "engine/AddressLoan.h"
#include "engine/EngineCalls.h"
#include "storage/FileTransaction.h"

using engine::RestructureRequestView;

namespace {

// The count records that reference lends, or an empty span when it lends no such block.
template <typename Record>
std::span<const Record> ResolveRecords(std::uint32_t reference, std::size_t count) {
  if (count == 0)
    return {};
  const std::span<std::byte> block = ResolveAddress(reference, count * sizeof(Record));
  if (block.empty() || reinterpret_cast<std::uintptr_t>(block.data()) % alignof(Record) != 0)
    return {};
  return {reinterpret_cast<const Record*>(block.data()), count};
}

void RequireResolved(bool resolved, const char* what) {
  if (!resolved)
    throw engine::EngineFailure(
        engine::kInvalidParameter,
        std::string("The ") + what + " of the restructure request does not name a lent block.");
}

// A restructure request checked against its table: the table's header and production index as
// read, and what the request does to them.
struct CheckedRestructure {
  engine::DbfHeader header;
  std::optional<engine::ProductionIndex> index;
  engine::RestructurePlan plan;
};

// Checks the request against the table as the change would meet it, and writes nothing: every
// refusal of a restructure on the table's structure comes from here, for the change itself and
// for an analysis that only asks whether the change would go through.
CheckedRestructure CheckRestructure(engine::FileSystem& fileSystem, const engine::TableFiles& files,
                                    engine::File& file, bool readOnly,
                                    const RestructureRequestView& request) {
  using namespace engine;
  CheckedRestructure checked{ReadDbfHeader(file, files.HasFoxProCompanion()), std::nullopt, {}};
  const DbfHeader& header = checked.header;
  if (header.level == TableLevel::kFoxPro)
    throw EngineFailure(kNotSupported, "This engine does not restructure FoxPro tables.",
                        {TableContext(files.table)});
  if (readOnly)
    throw EngineFailure(kTableReadOnly,
                        "The table file cannot be written, so it cannot be restructured.",
                        {TableContext(files.table)});
  if (!files.mdx && header.productionIndexFlag != 0)
    throw EngineFailure(kNotSupported,
                        "The table header says the table has a production index, but there is no "
                        ".mdx file beside it, so the table is not changed.",
                        {TableContext(files.table)});
  if (files.mdx) {
    checked.index = ReadProductionIndex(fileSystem, *files.mdx);
    // A tag the engine cannot keep up to date refuses every change, this one included.
    EvaluateTags(*checked.index, header.fields, header.recordCount);
  }
  checked.plan =
      PlanRestructure(request, header, checked.index ? &*checked.index : nullptr, files.table);
  return checked;
}

// Checks what a new tag's key asks of the index (its width, its field types), as the index build
// does first, over the fields the change leaves.
void CheckNewTagKey(const CheckedRestructure& checked, const std::filesystem::path& table) {
  using namespace engine;
  if (!checked.plan.newTag)
    return;
  std::vector<DbfField> fields;
  if (checked.plan.changesFields) {
    for (const FieldPlan& field : checked.plan.fields)
      fields.push_back(field.field);
  } else {
    fields = checked.header.fields;
  }
  NewTableTag(*checked.plan.newTag, fields, checked.header.recordCount, table);
}

// What staging a restructure did.
struct StagedRestructure {
  bool changed = false;  // false when the request asked for no change
  std::uint64_t valuesConvertedOtherwise = 0;
};

// Checks the request against the table, held for the change, and makes the change, staged in
// transaction. Every refusal comes before a file is written.
StagedRestructure StageRestructure(engine::FileSystem& fileSystem,
                                   const std::filesystem::path& folder,
                                   const engine::TableFiles& files, engine::File& file,
                                   bool readOnly, const RestructureRequestView& request,
                                   engine::FileTransaction& transaction) {
  using namespace engine;
  const CheckedRestructure checked = CheckRestructure(fileSystem, files, file, readOnly, request);
  const RestructurePlan& plan = checked.plan;
  if (plan.DoesNothing())
    return {};

  const ProductionIndex* index = checked.index ? &*checked.index : nullptr;
  const HeldTable table{fileSystem, folder, files, file, checked.header, index};
  StagedRestructure staged{true, 0};
  if (plan.changesFields)
    staged.valuesConvertedOtherwise = RebuildTable(table, plan, transaction);
  else
    AddIndexTag(table, *plan.newTag, transaction);
  return staged;
}

// Answers whether the restructure would go through on the table as it stands, and writes
// nothing: no recovery, no lock beyond a shared one (or the one this process holds already, for
// a cursor that reads the table meanwhile), no file. The values of the fields it changes are
// converted as the rebuild converts them, and the first that does not fit is the rebuild's own
// refusal; the keys a new tag would take (a value that cannot be a key, a repeated key) are not
// looked at here.
// With visit, every record is handed to it as TryRebuildValues makes it.
void AnalyzeRestructure(engine::EngineSession& session, const std::filesystem::path& folder,
                        std::string_view tableName, const RestructureRequestView& request,
                        const RestructuredRecordsVisitor* visit = nullptr) {
  using namespace engine;
  FileSystem& fileSystem = session.Files();
  const TableFiles named = ResolveTableFiles(fileSystem, folder, tableName);
  if (session.ChangeOf(named.table) != nullptr)
    throw EngineFailure(kTableLocked, "The table is being changed: it cannot be analysed now.",
                        {TableContext(named.table)});
  const HeldTableFile held =
      session.HoldTable(folder, tableName, false, TableRecovery::kLeaveAsFound);
  // The table named as the cursor that reads it meanwhile names it: the repair's change begins
  // from its cursor, and a refusal here must read as the change's would.
  const TableFiles* cursorFiles = session.CursorFilesOf(held.files.table);
  const TableFiles& files = cursorFiles != nullptr ? *cursorFiles : held.files;
  const CheckedRestructure checked =
      CheckRestructure(fileSystem, files, *held.file->file, held.file->readOnly, request);
  CheckNewTagKey(checked, files.table);
  if (checked.plan.changesFields) {
    const HeldTable table{fileSystem,     folder,
                          files,          *held.file->file,
                          checked.header, checked.index ? &*checked.index : nullptr};
    TryRebuildValues(table, checked.plan, visit);
  }
  // What the analysis can tell beyond yes or no: the name the new tag would take (another tag may
  // have the one asked for), written back into the caller's descriptor.
  if (checked.plan.newTag && !request.indexDescriptors.empty()) {
    auto& asked = const_cast<IndexDescriptor&>(request.indexDescriptors.front());
    if (asked.tagName[0] == '\0') {
      const std::string& name = checked.plan.newTag->name;
      std::memcpy(asked.tagName, name.c_str(), std::min(name.size() + 1, sizeof asked.tagName));
    }
  }
}

// Holds the table for the change and makes it: at once, or as a step of the change under way on
// the table, which then commits it with its other steps. Returns how many values were converted
// otherwise than asked.
std::uint64_t Restructure(engine::EngineSession& session, const std::filesystem::path& folder,
                          std::string_view tableName, const RestructureRequestView& request) {
  using namespace engine;
  FileSystem& fileSystem = session.Files();
  TableFiles files = ResolveTableFiles(fileSystem, folder, tableName);
  const auto refuseWhileOpen = [&] {
    throw EngineFailure(kTableLocked,
                        "The table is open in this program: it must be closed before it is "
                        "restructured.",
                        {TableContext(files.table)});
  };
  if (TableChange* change = session.ChangeOf(files.table)) {
    if (change->CursorOpen())
      refuseWhileOpen();
    if (change->Broken())
      throw EngineFailure(kInvalidParameter,
                          "An earlier step of the table's change failed: the change can only be "
                          "rolled back.",
                          {TableContext(files.table)});
    FileSystem& staged = change->Files();
    const std::unique_ptr<File> file = staged.Open(files.table, OpenMode::kReadOnly);
    try {
      return StageRestructure(staged, change->Folder(), change->Names(), *file, change->ReadOnly(),
                              request, change->Transaction())
          .valuesConvertedOtherwise;
    } catch (...) {
      change->MarkBroken();
      throw;
    }
  }

  if (session.HasTableFileOpen(files.table))
    refuseWhileOpen();
  const HeldTableFile held = session.HoldTable(folder, tableName, true, TableRecovery::kRecover);
  files = held.files;
  const OpenTableFile& open = *held.file;
  FileTransaction transaction(fileSystem, folder, files.table.filename().string());
  const StagedRestructure staged =
      StageRestructure(fileSystem, folder, files, *open.file, open.readOnly, request, transaction);
  if (!staged.changed)
    return 0;
  transaction.Commit();
  // Posts that a crash cut short may have left the mark; the new index was made from the records.
  // The change is made: a mark that stays only has the next open rebuild the index once more.
  try {
    RemoveIndexMarker(fileSystem, files.table);
  } catch (const FileError&) {
  }
  return staged.valuesConvertedOtherwise;
}

// Resolves and checks a restructure call's arguments and has body do the work with the folder, the
// table's name and the request.
template <typename Body>
EngineResult RunRestructureCall(EngineDatabase database, std::uint16_t descriptorCount,
                                TableRestructureDescriptor* descriptor, std::uint32_t saveAsName,
                                std::uint32_t keyViolationTable, std::uint32_t problemTable,
                                Body&& body) {
  return engine::RunEngineCall([&](engine::EngineSession& session) {
    const std::filesystem::path* folder = session.DatabaseFolder(database);
    if (folder == nullptr)
      throw engine::EngineFailure(engine::kInvalidHandle,
                                  "The database handle does not name a connected database.");
    if (descriptor == nullptr)
      throw engine::EngineFailure(engine::kInvalidParameter,
                                  "No restructure descriptor was given.");
    const RestructureRequestView request{
        *descriptor,
        ResolveRecords<std::uint32_t>(descriptor->fieldOperations, descriptor->fieldCount),
        ResolveRecords<FieldDescriptor>(descriptor->fieldDescriptors, descriptor->fieldCount),
        ResolveRecords<std::uint32_t>(descriptor->indexOperations, descriptor->indexCount),
        ResolveRecords<IndexDescriptor>(descriptor->indexDescriptors, descriptor->indexCount)};
    if (session.Observer())
      session.Observer()(request);

    if (descriptorCount != 1)
      throw engine::EngineFailure(engine::kInvalidParameter,
                                  "A restructure takes exactly one table descriptor, not " +
                                      std::to_string(descriptorCount) + ".");
    if (saveAsName != 0 || keyViolationTable != 0 || problemTable != 0)
      throw engine::EngineFailure(
          engine::kInvalidParameter,
          "The engine offers no copy under another name and no table of key violations or "
          "problem records: those options must be 0.");
    RequireResolved(request.fieldOperations.size() == descriptor->fieldCount,
                    "field operation array");
    RequireResolved(request.fieldDescriptors.size() == descriptor->fieldCount,
                    "field descriptor array");
    RequireResolved(request.indexOperations.size() == descriptor->indexCount,
                    "index operation array");
    RequireResolved(request.indexDescriptors.size() == descriptor->indexCount,
                    "index descriptor array");

    const std::string tableName(descriptor->tableName,
                                strnlen(descriptor->tableName, sizeof descriptor->tableName));
    descriptor->valuesConvertedOtherwise = 0;
    body(session, *folder, tableName, request);
  });
}

}  // namespace

EngineResult RestructureTable(EngineDatabase database, std::uint16_t descriptorCount,
                              TableRestructureDescriptor* descriptor, std::uint32_t saveAsName,
                              std::uint32_t keyViolationTable, std::uint32_t problemTable,
                              std::uint16_t analyzeOnly) {
  return RunRestructureCall(
      database, descriptorCount, descriptor, saveAsName, keyViolationTable, problemTable,
      [&](engine::EngineSession& session, const std::filesystem::path& folder,
          std::string_view tableName, const RestructureRequestView& request) {
        if (analyzeOnly != 0) {
          AnalyzeRestructure(session, folder, tableName, request);
          return;
        }
        const std::uint64_t otherwise = Restructure(session, folder, tableName, request);
        descriptor->valuesConvertedOtherwise = static_cast<std::uint32_t>(
            std::min<std::uint64_t>(otherwise, std::numeric_limits<std::uint32_t>::max()));
      });
}

EngineResult AnalyzeRestructureRecords(EngineDatabase database,
                                       TableRestructureDescriptor* descriptor,
                                       const RestructuredRecordsVisitor& visit) {
  return RunRestructureCall(database, 1, descriptor, 0, 0, 0,
                            [&](engine::EngineSession& session, const std::filesystem::path& folder,
                                std::string_view tableName, const RestructureRequestView& request) {
                              AnalyzeRestructure(session, folder, tableName, request, &visit);
                            });
}
