// The repair's two restructure routines. Each hands the engine one table rebuild: a changed
// field definition, or an added primary index. Every record given to the engine is set to zero in
// full before its members are written; each refusal comes before the first change (the cursor's
// translation mode is the first); every engine result goes through CheckEngineResult at once.

#include "app/TableRestructure.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "app/RestructureNames.h"
#include "engine/AddressLoan.h"
#include "engine/EngineCalls.h"
#include "engine/Table.h"

namespace {

// The key-field list of an index descriptor has this many entries.
constexpr std::uint16_t kMaxIndexKeyFields =
    sizeof(IndexDescriptor::keyFields) / sizeof(IndexDescriptor::keyFields[0]);

// Whether field is one of table's own field objects: its position indexes the descriptor array,
// so a position out of range, or another table's object, would change the wrong field or write
// outside the arrays.
bool BelongsTo(const TField& field, const TTable& table) {
  const int position = field.FieldPosition();
  return position >= 0 && position < table.CountFields() && table.Fields(position) == &field;
}

// A request's name is copied whole, all 32 bytes, over the descriptor's.
static_assert(sizeof(FieldChangeRequest::Name) == sizeof(FieldDescriptor::name));

void ApplyRequest(const FieldChangeRequest& request, FieldDescriptor& descriptor) {
  if (request.Name[0] != '\0')
    std::memcpy(descriptor.name, request.Name, sizeof descriptor.name);
  if (request.FieldType != 0)
    descriptor.fieldType = request.FieldType;
  if (request.SubType != 0)
    descriptor.subType = request.SubType;
  if (request.Length != 0)
    descriptor.units1 = request.Length;
  if (request.Precision != 0)
    descriptor.units2 = request.Precision;
}

// Whether a routine has the engine carry its restructure out, or only check it.
enum class Restructuring { kCarriedOut, kCheckedOnly };

// How many values the conversion could not store in its form; 0 for a check.
std::uint32_t FieldRestructure(TTable& table, TField& field, FieldChangeRequest request,
                               EngineFieldConversion conversion, Restructuring restructuring,
                               const RestructuredRecordsVisitor& visit = {}) {
  const bool checkOnly = restructuring == Restructuring::kCheckedOnly;
  if (!table.Active())
    throw EDatabaseError("Table must be opened to restructure");
  if (!table.Exclusive() && !checkOnly)
    throw EDatabaseError("Table must be opened exclusively to restructure");
  if (!BelongsTo(field, table))
    throw EDatabaseError("Field does not belong to the table being restructured");
  if (std::memchr(request.Name, '\0', sizeof request.Name) == nullptr)
    throw EDatabaseError("Field name must be at most 31 characters");
  RefuseTableNameTooLong(table.TableName());

  const EngineCursor cursor = table.CursorHandle();
  CheckEngineResult(SetCursorProperty(cursor, kCursorTranslationMode, 0));
  CursorProperties properties{};
  CheckEngineResult(GetCursorProperties(cursor, properties));
  const std::string_view typeName = TableTypeName(properties);
  if (!IsParadoxOrDbase(typeName))
    throw EDatabaseError("Field altering can only occur on Paradox or dBASE tables");

  // Zero-filled heap blocks, released on every way out.
  const auto fieldCount = static_cast<std::uint16_t>(table.CountFields());
  std::vector<std::uint32_t> operations(fieldCount);
  std::vector<FieldDescriptor> descriptors(fieldCount);

  const auto target = static_cast<std::size_t>(field.FieldPosition());
  operations[target] = kOperationModify;
  CheckEngineResult(GetFieldDescriptors(cursor, descriptors));
  ApplyRequest(request, descriptors[target]);
  descriptors[target].conversion = conversion;
  for (std::size_t i = 0; i < descriptors.size(); ++i)
    descriptors[i].fieldNumber = static_cast<std::uint16_t>(i + 1);

  TableRestructureDescriptor restructure{};
  EngineDatabase database = EngineDatabase::None;
  CheckEngineResult(GetCursorDatabase(cursor, kObjectKindDatabase, database));
  WriteTableNames(restructure, table.TableName(), typeName);
  // The loans hold the arrays' references valid until the engine has finished with them.
  const AddressLoan operationLoan(operations.data(), operations.size() * sizeof operations[0]);
  const AddressLoan descriptorLoan(descriptors.data(), descriptors.size() * sizeof descriptors[0]);
  restructure.fieldCount = fieldCount;
  restructure.fieldOperations = operationLoan.Reference();
  restructure.fieldDescriptors = descriptorLoan.Reference();

  if (checkOnly) {
    CheckEngineResult(visit ? AnalyzeRestructureRecords(database, &restructure, visit)
                            : RestructureTable(database, 1, &restructure, 0, 0, 0, 1));
    return 0;
  }
  // The field object dies with the close; only its position, taken above, is used after it.
  table.CloseTable();
  CheckEngineResult(RestructureTable(database, 1, &restructure, 0, 0, 0, 0));
  return restructure.valuesConvertedOtherwise;
}

// The name of the tag made or checked.
std::string PrimaryIndex(TTable& table, std::uint16_t fieldCount, Restructuring restructuring) {
  const bool checkOnly = restructuring == Restructuring::kCheckedOnly;
  if (fieldCount == 0)
    throw EDatabaseError("Field count must be greater than 0");
  if (!table.Active())
    throw EDatabaseError("Table must be opened to change the index");
  if (!table.Exclusive() && !checkOnly)
    throw EDatabaseError("Table must be opened exclusively to change the index");

  const EngineCursor cursor = table.CursorHandle();
  CursorProperties properties{};
  CheckEngineResult(GetCursorProperties(cursor, properties));
  if (fieldCount > properties.fieldCount)
    throw EDatabaseError("Cannot specify more fields in an index than existing fields");
  const std::string_view typeName = TableTypeName(properties);
  if (!IsParadoxOrDbase(typeName))
    throw EDatabaseError("Table must be of type Paradox or dBASE 7");
  if (fieldCount > kMaxIndexKeyFields)
    throw EDatabaseError("Cannot create an index on more than " +
                         std::to_string(kMaxIndexKeyFields) + " fields");
  RefuseTableNameTooLong(table.TableName());

  TableRestructureDescriptor restructure{};
  EngineDatabase database = EngineDatabase::None;
  CheckEngineResult(GetCursorDatabase(cursor, kObjectKindDatabase, database));
  WriteTableNames(restructure, table.TableName(), typeName);

  IndexDescriptor index{};
  index.primary = kEngineTrue;
  index.unique = kEngineTrue;
  index.maintained = kEngineTrue;
  index.keyFieldCount = fieldCount;
  for (std::uint16_t i = 0; i < fieldCount; ++i)
    index.keyFields[i] = static_cast<std::uint16_t>(i + 1);

  std::uint32_t operation = kOperationAdd;
  const AddressLoan operationLoan(&operation, sizeof operation);
  const AddressLoan indexLoan(&index, sizeof index);
  restructure.indexCount = 1;
  restructure.indexOperations = operationLoan.Reference();
  restructure.indexDescriptors = indexLoan.Reference();

  if (checkOnly) {
    CheckEngineResult(RestructureTable(database, 1, &restructure, 0, 0, 0, 1));
    return std::string(index.tagName, strnlen(index.tagName, sizeof index.tagName));
  }
  table.CloseTable();
  try {
    CheckEngineResult(RestructureTable(database, 1, &restructure, 0, 0, 0, 0));
  } catch (...) {
    // The table is open again before the rebuild's failure leaves; should the reopen fail too,
    // its own exception is the one that leaves.
    table.OpenTable();
    throw;
  }
  table.OpenTable();
  return {};
}

}  // namespace

std::uint32_t RestructureTableField(TTable& table, TField& field, FieldChangeRequest request,
                                    EngineFieldConversion conversion) {
  return FieldRestructure(table, field, request, conversion, Restructuring::kCarriedOut);
}

void CheckTableFieldRestructure(TTable& table, TField& field, FieldChangeRequest request,
                                EngineFieldConversion conversion,
                                const RestructuredRecordsVisitor& visit) {
  FieldRestructure(table, field, request, conversion, Restructuring::kCheckedOnly, visit);
}

void AddTablePrimaryIndex(TTable& table, std::uint16_t fieldCount) {
  PrimaryIndex(table, fieldCount, Restructuring::kCarriedOut);
}

std::string CheckTablePrimaryIndex(TTable& table, std::uint16_t fieldCount) {
  return PrimaryIndex(table, fieldCount, Restructuring::kCheckedOnly);
}
