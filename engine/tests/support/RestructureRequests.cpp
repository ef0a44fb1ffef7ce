/*
 * Builds restructure requests, runs them through the engine, and reads the resulting files back
 * without it. A request starts either from the descriptors the engine gives for an existing table,
 * with one field changed, or from a single index to add; Run then copies it into the engine's
 * descriptor and returns the result code. IndexFault and TableRows parse the table file
 * themselves, so a mistake in the engine's own cursor does not hide in what they report.
 */
#include "support/RestructureRequests.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "core/indexes/TableTags.h"
#include "core/session/EngineSession.h"
#include "core/session/NameResolution.h"
#include "dbf/DbfHeader.h"
#include "dbf/FieldValues.h"
#include "engine/AddressLoan.h"
#include "engine/Table.h"
#include "mdx/MdxEntryList.h"
#include "mdx/MdxFile.h"
#include "support/TestTableWriter.h"

namespace zipfixtest {

namespace {

// Lends the array to the engine and returns the reference that goes into the descriptor. The loan
// is handed back through the parameter so that it outlives this function; the caller must keep
// both it and the records, unresized, until the engine call is over.
template <typename Record>
std::uint32_t LoanReference(std::unique_ptr<AddressLoan>& loan,
                            const std::vector<Record>& records) {
  // An empty array is sent as reference 0 and its loan stays null.
  if (records.empty())
    return 0;
  // The loan takes a mutable pointer, while Run is const and sees its vectors as const.
  loan = std::make_unique<AddressLoan>(const_cast<Record*>(records.data()),
                                       records.size() * sizeof(Record));
  return loan->Reference();
}

}  // namespace

EngineResult RestructureRequest::Run(const std::filesystem::path& folder,
                                     std::uint32_t* valuesConvertedOtherwise) const {
  // The database a cursor on the table would name, without opening the table: a fault or crash
  // test counts the restructure's own file operations.
  engine::EngineSession& session = engine::EngineSession::Instance();
  session.Start();
  const EngineDatabase database = session.ConnectDatabase(folder);

  // Declared here so that the loans last past the RestructureTable call; the references in the
  // descriptor depend on them.
  std::unique_ptr<AddressLoan> loans[4];
  TableRestructureDescriptor descriptor;
  std::memset(&descriptor, 0, sizeof descriptor);
  // At most one byte less than the array is copied, so the last byte stays zero from the memset
  // and a longer name is cut but still terminated.
  std::memcpy(descriptor.tableName, tableName.data(),
              std::min(tableName.size(), sizeof descriptor.tableName - 1));
  std::memcpy(descriptor.tableType, tableType.data(),
              std::min(tableType.size(), sizeof descriptor.tableType - 1));
  descriptor.fieldCount = static_cast<std::uint16_t>(fieldOperations.size());
  descriptor.fieldOperations = LoanReference(loans[0], fieldOperations);
  descriptor.fieldDescriptors = LoanReference(loans[1], fieldDescriptors);
  descriptor.indexCount = static_cast<std::uint16_t>(indexOperations.size());
  descriptor.indexOperations = LoanReference(loans[2], indexOperations);
  descriptor.indexDescriptors = LoanReference(loans[3], indexDescriptors);
  descriptor.valuesConvertedOtherwise = 0xFFFFFFFF;  // what the engine does not write shows
  const EngineResult result = RestructureTable(database, 1, &descriptor, 0, 0, 0, 0);
  // Copied whatever the result, so after a failed call a test can also see whether the engine
  // wrote the member.
  if (valuesConvertedOtherwise != nullptr)
    *valuesConvertedOtherwise = descriptor.valuesConvertedOtherwise;
  return result;
}

std::vector<FieldDescriptor> FieldDescriptorsOf(const std::filesystem::path& folder,
                                                const std::string& tableName) {
  TTable table(nullptr);
  table.SetDatabaseName(folder.string());
  table.SetTableName(tableName);
  table.SetExclusive(true);
  table.OpenTable();
  std::vector<FieldDescriptor> descriptors(static_cast<std::size_t>(table.CountFields()));
  // A failure code becomes an exception here, so a caller never gets descriptors that were not
  // filled in.
  CheckEngineResult(GetFieldDescriptors(table.CursorHandle(), descriptors));
  return descriptors;
}

RestructureRequest ModifyField(const std::filesystem::path& folder, const std::string& fieldName,
                               const std::function<void(FieldDescriptor&)>& change,
                               const std::string& tableName) {
  RestructureRequest request;
  request.tableName = tableName;
  request.fieldDescriptors = FieldDescriptorsOf(folder, tableName);
  // Operations and descriptors run in parallel: entry i of one belongs to entry i of the other.
  request.fieldOperations.assign(request.fieldDescriptors.size(), kOperationKeep);
  for (std::size_t i = 0; i < request.fieldDescriptors.size(); ++i) {
    // The match ignores case, so "ZIP" finds "Zip". A name that matches no field leaves every
    // operation at keep, and change is never called.
    if (strcasecmp(request.fieldDescriptors[i].name, fieldName.c_str()) == 0) {
      request.fieldOperations[i] = kOperationModify;
      change(request.fieldDescriptors[i]);
    }
  }
  return request;
}

RestructureRequest ZipToText(const std::filesystem::path& folder, const std::string& fieldName,
                             const std::string& tableName) {
  return ModifyField(
      folder, fieldName,
      [](FieldDescriptor& zip) {
        zip.fieldType = kFieldTypeText;
        zip.units1 = 5;
      },
      tableName);
}

RestructureRequest AddIndex(std::uint16_t keyFields, const std::string& tableName) {
  RestructureRequest request;
  request.tableName = tableName;
  IndexDescriptor index;
  std::memset(&index, 0, sizeof index);
  index.primary = kEngineTrue;
  index.unique = kEngineTrue;
  index.maintained = kEngineTrue;
  index.keyFieldCount = keyFields;
  // Field numbers start at 1: keyFields 2 gives 1, 2 and zeros after them. The loop stops at 16
  // numbers, while keyFieldCount keeps the number asked for.
  for (std::uint16_t i = 0; i < keyFields && i < 16; ++i)
    index.keyFields[i] = static_cast<std::uint16_t>(i + 1);
  request.indexOperations = {kOperationAdd};
  request.indexDescriptors = {index};
  return request;
}

std::string EngineMessage(EngineResult result) {
  try {
    CheckEngineResult(result);
  } catch (const EDBEngineError& error) {
    return error.what();
  }
  return {};
}

// Works out from the table's records the entries each tag should hold, then has MdxFile::Check
// compare the tag with them. Exceptions from any step, including a table or index that cannot be
// read, come back as the fault's text.
std::string IndexFault(const std::filesystem::path& table) {
  try {
    engine::FileSystem& files = engine::FileSystem::System();
    const engine::TableFiles found =
        engine::ResolveTableFiles(files, table.parent_path(), table.filename().string());
    if (!found.mdx)
      return {};
    const std::vector<std::byte> bytes = ReadFileBytes(table);
    const engine::DbfHeader header = engine::ParseDbfHeader(bytes, bytes.size(), false, table);
    const std::unique_ptr<engine::File> file = files.Open(*found.mdx, engine::OpenMode::kReadOnly);
    engine::MdxFile index(*file);
    const std::vector<engine::IndexKeyField> fields = engine::KeyFieldsOf(header.fields);
    for (const engine::MdxTag& tag : index.Tags()) {
      const auto key = engine::IndexKeyDefinition::FromExpression(tag.expression, fields);
      if (!key)
        return "the key of tag " + tag.name + " does not evaluate";
      // A dBASE unique tag holds only the lowest record of each key.
      std::vector<std::pair<std::vector<std::byte>, std::uint32_t>> entries;
      std::vector<std::byte> entry(key->KeyLength());
      // The deleted flag is not looked at, so deleted records are expected in the index too.
      for (std::uint32_t i = 0; i < header.recordCount; ++i) {
        key->Encode(std::span(bytes).subspan(header.RecordOffset(i), header.recordLength), entry);
        // Record numbers in the index start at 1, so the record at i = 0 is entered as 1.
        entries.emplace_back(entry, i + 1);
      }
      const auto byKey = [&](const auto& a, const auto& b) {
        return engine::CompareIndexKeys(key->Type(), a.first, b.first) < 0;
      };
      if (tag.KeepsFirstOfEachKey()) {
        // The sort must be stable: equal keys stay in record order, and unique then keeps the
        // lowest record. Keys B, A, B of records 1 to 3 sort to A2, B1, B3, and A2, B1 remain.
        std::stable_sort(entries.begin(), entries.end(), byKey);
        entries.erase(std::unique(entries.begin(), entries.end(),
                                  [&](const auto& a, const auto& b) {
                                    return engine::CompareIndexKeys(key->Type(), a.first,
                                                                    b.first) == 0;
                                  }),
                      entries.end());
      }
      engine::MdxEntryList expected(key->KeyLength());
      for (const auto& [bytesOfKey, record] : entries)
        expected.Add(bytesOfKey, record);
      index.Check(tag, expected, header.recordCount);
    }
  } catch (const std::exception& error) {
    return error.what();
  }
  return {};
}

std::vector<std::string> TableRows(const std::filesystem::path& table) {
  const std::vector<std::byte> bytes = ReadFileBytes(table);
  const engine::DbfHeader header = engine::ParseDbfHeader(bytes, bytes.size(), false, table);
  std::vector<std::string> rows;
  for (std::uint32_t i = 0; i < header.recordCount; ++i) {
    const auto record = std::span(bytes).subspan(header.RecordOffset(i), header.recordLength);
    // The first byte of a record is its deleted flag. A deleted record whose fields read 12345 and
    // Bonn becomes "*12345|Bonn".
    std::string row = record[0] == engine::kDeletedRecordFlag ? "*" : "";
    for (std::size_t f = 0; f < header.fields.size(); ++f)
      row += (f == 0 ? "" : "|") + engine::FieldText(header.fields[f], record);
    rows.push_back(row);
  }
  return rows;
}

}  // namespace zipfixtest
