/*
 * Carries table and type names between the engine's fixed-size, zero-terminated members and string
 * views, with each read and copy bounded by the member's size.
 */
#include "app/RestructureNames.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "engine/EngineErrors.h"

std::string_view TableTypeName(const CursorProperties& properties) {
  // The returned view points into properties, which must outlive it and stay unchanged while it is
  // used.
  const char* begin = properties.tableType;
  const char* end = std::find(begin, begin + sizeof properties.tableType, '\0');
  return {begin, static_cast<std::size_t>(end - begin)};
}

bool IsParadoxOrDbase(std::string_view typeName) {
  return typeName == "PARADOX" || typeName == "DBASE";
}

void RefuseTableNameTooLong(std::string_view tableName) {
  // A name of exactly the limit passes, since the limit already leaves room for the terminating
  // zero.
  if (tableName.size() > kMaxRestructureTableName)
    throw EDatabaseError("Table name must be at most " + std::to_string(kMaxRestructureTableName) +
                         " characters");
}

void WriteTableNames(TableRestructureDescriptor& descriptor, std::string_view tableName,
                     std::string_view typeName) {
  // The bounds only guard against a caller that skipped the checks: the terminating zero is
  // already there, since the descriptor is zero.
  std::memcpy(descriptor.tableName, tableName.data(),
              std::min(tableName.size(), sizeof descriptor.tableName - 1));
  std::memcpy(descriptor.tableType, typeName.data(),
              std::min(typeName.size(), sizeof descriptor.tableType - 1));
}
