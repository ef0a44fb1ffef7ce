/*
 * Builds an .mdx from a table's records, either to add a tag or to bring an existing index up to
 * date. Both ways gather the tag list and pass it to StageIndexFromRecords, which streams the
 * records in blocks through a TagKeyFeeder into a writer on a file staged in a transaction. Adding
 * a tag also stages the changed table header in that transaction, so index and header are
 * committed together. A rebuild commits by itself only when no transaction is passed in.
 */
#include "core/rebuild/IndexCreation.h"

#include <algorithm>

#include "common/AsciiText.h"
#include "core/indexes/DeletionFlags.h"
#include "core/indexes/TagKeyFeeder.h"
#include "core/session/EngineFailure.h"
#include "core/session/EngineResultCodes.h"
#include "core/session/IndexFailures.h"
#include "dbf/DbfLayout.h"
#include "storage/FileTransactionFiles.h"

namespace engine {

namespace {

constexpr std::size_t kSortMemory = std::size_t{24} << 20;

bool HasUpperCase(std::string_view text) {
  return std::any_of(text.begin(), text.end(), IsUpperAscii);
}

// Where the index flag of field position lies in a table header.
std::size_t IndexFlagOffset(const DbfHeader& header, std::size_t position) {
  const bool level7 = header.HasLevel7Layout();
  const dbf::DescriptorLayout& layout = dbf::DescriptorLayoutFor(level7);
  return dbf::header::SizeFor(level7) + position * layout.size + layout.indexFlag;
}

}  // namespace

std::filesystem::path IndexScratchPath(const HeldTable& table) {
  return TemporaryPathFor(table.folder / (std::string(TableStem(table.FileName())) + ".sort"));
}

TableTag NewTableTag(const NewTagPlan& plan, std::span<const DbfField> fields,
                     std::uint32_t recordCount, const std::filesystem::path& table) {
  std::vector<DbfField> keyFields;
  // Positions index fields directly and must be in range; their order is the order in which the
  // key receives its fields.
  for (std::size_t position : plan.keyFields)
    keyFields.push_back(fields[position]);
  IndexKeyDefinition key =
      TranslatingIndexFailures(table, [&] { return IndexKeyDefinition(KeyFieldsOf(keyFields)); });
  MdxTagDefinition definition;
  definition.name = plan.name;
  definition.expression = key.Expression();
  definition.keyType = key.Type();
  definition.keyLength = static_cast<std::uint16_t>(key.KeyLength());
  definition.primary = plan.primary;
  // A unique tag that is not the primary index has the meaning dBASE gives it, which every other
  // program that reads the file gives it too: the first record of each key.
  definition.unique = plan.unique && !plan.primary;
  definition.singleField = key.IsSingleField();
  definition.expectedEntries = recordCount;
  return {std::move(definition), std::move(key)};
}

std::filesystem::path ProductionIndexPath(FileSystem& fileSystem, const TableFiles& files) {
  if (files.mdx)
    return *files.mdx;
  // Beside the file the table leads to and under its name, where every reader of that file looks.
  const std::filesystem::path target = fileSystem.ResolveLinks(files.table);
  // A link to b/ORDERS.DBF gives b/ORDERS.MDX, since one capital in the extension is enough for
  // .MDX.
  const std::string extension = target.extension().string();
  std::filesystem::path name = target.filename();
  name.replace_extension(HasUpperCase(extension) ? ".MDX" : ".mdx");
  const std::filesystem::path home = target.parent_path();
  // When the table file leads to no other folder or name, the path keeps the folder as the caller
  // spelled it, even if that folder is itself reached through a link.
  return home == fileSystem.ResolveLinks(files.table.parent_path()) &&
                 target.filename() == files.table.filename()
             ? files.table.parent_path() / name
             : home / name;
}

MdxWriteOptions IndexWriteOptions(const HeldTable& table) {
  MdxWriteOptions options;
  // An existing index keeps its version when it is written anew; only a table's first index takes
  // its version from the table's layout.
  if (table.index != nullptr)
    options.version = table.index->version;
  else
    options.version = table.header.HasLevel7Layout() ? MdxVersion::kLevel7 : MdxVersion::kDbase4;
  options.tableName = std::string(TableStem(table.FileName()));
  options.languageDriver = table.header.languageDriver;
  options.memoryBudget = kSortMemory;
  return options;
}

void StageIndexFromRecords(FileTransaction& transaction, const HeldTable& table,
                           const std::vector<TableTag>& tags) {
  const DeletionFlags deletion(table.file, table.header);
  TranslatingIndexFailures(table.files.table, &deletion, [&] {
    std::vector<MdxTagDefinition> definitions;
    // The writer is addressed by tag position, so the definitions must follow the order of tags,
    // which the feeder uses too.
    for (const TableTag& tag : tags)
      definitions.push_back(tag.definition);
    File& output = transaction.Replace(ProductionIndexPath(table.fileSystem, table.files));
    MdxWriter writer(table.fileSystem, output, IndexScratchPath(table), IndexWriteOptions(table),
                     std::move(definitions));
    TagKeyFeeder keys(tags, writer, table.files.table);
    // The records are read in large blocks of whole records, straight into one buffer, and each
    // block's keys go to the writer in one call.
    const DbfHeader& header = table.header;
    // At least 1, so the division below is defined even for a header that gives a record length of
    // 0.
    const std::size_t recordLength = std::max<std::size_t>(header.recordLength, 1);
    // With 100-byte records a block is 1048576 / 100 = 10485 records, so 25000 records are read as
    // 10485, 10485 and 4030. A record longer than a block still gets a block of one.
    const std::uint32_t blockRecords = static_cast<std::uint32_t>(std::min<std::uint64_t>(
        header.recordCount, std::max<std::size_t>(kRebuildBlockBytes / recordLength, 1)));
    std::vector<std::byte> block(std::size_t{blockRecords} * recordLength);
    // first is 64 bits wide, so the last step cannot wrap round near the top of the 32-bit record
    // numbers. An empty table makes blockRecords 0, but the loop is then not entered and Finish
    // still runs.
    for (std::uint64_t first = 0; first < header.recordCount; first += blockRecords) {
      const auto count = static_cast<std::size_t>(
          std::min<std::uint64_t>(blockRecords, header.recordCount - first));
      const std::span<std::byte> records = std::span(block).first(count * recordLength);
      table.file.ReadAt(header.headerLength + first * recordLength, records);
      // Record numbers start at 1, while first counts from 0.
      keys.AddRecords(records, recordLength, static_cast<std::uint32_t>(first + 1));
    }
    writer.Finish();
  });
}

void AddIndexTag(const HeldTable& table, const NewTagPlan& plan, FileTransaction& transaction) {
  const DbfHeader& header = table.header;
  std::vector<TableTag> tags;
  if (table.index != nullptr)
    tags = EvaluateTags(*table.index, header.fields, header.recordCount);
  tags.push_back(NewTableTag(plan, header.fields, header.recordCount, table.files.table));

  std::vector<std::byte> headerBytes(header.headerLength);
  table.file.ReadAt(0, headerBytes);
  const auto today = TodayAsHeaderDate();
  for (std::size_t i = 0; i < today.size(); ++i)
    headerBytes[dbf::header::kLastUpdate + i] = static_cast<std::byte>(today[i]);
  headerBytes[dbf::header::kProductionIndex] = std::byte{1};
  // A key of several fields sets no field's flag, and flags already set stay as they were read.
  if (plan.keyFields.size() == 1)
    headerBytes[IndexFlagOffset(header, plan.keyFields.front())] = std::byte{1};

  // Staged before the header, so a value that cannot be a key throws before any header change is
  // staged.
  StageIndexFromRecords(transaction, table, tags);
  // A table file that the transaction stages already is written in place: nothing reaches the
  // table before the commit either way.
  if (File* staged = transaction.StagedFor(table.files.table))
    staged->WriteAt(0, headerBytes);
  else
    transaction.Patch(table.file, 0, headerBytes);
}

void RebuildIndexFromRecords(const HeldTable& table, FileTransaction* staging) {
  // The tags come from the index as it was read, so table.index must be set; only their entries
  // are made anew.
  const std::vector<TableTag> tags =
      EvaluateTags(*table.index, table.header.fields, table.header.recordCount);
  if (staging != nullptr) {
    StageIndexFromRecords(*staging, table, tags);
    return;
  }
  FileTransaction transaction(table.fileSystem, table.folder, table.FileName());
  StageIndexFromRecords(transaction, table, tags);
  transaction.Commit();
}

}  // namespace engine
