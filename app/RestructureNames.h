#pragma once

#include <string_view>

#include "engine/EngineRecords.h"

// The names that the restructure routines read from the engine and hand back to it: the table's
// type name, which decides whether a table may be restructured, and the table name and type name
// of the restructure descriptor.

// The type name in cursor properties: the characters up to the first zero byte of the 32-byte
// member, or all 32 when it holds none.
std::string_view TableTypeName(const CursorProperties& properties);

// Whether typeName is exactly "PARADOX" or "DBASE": same length, same bytes, case included.
bool IsParadoxOrDbase(std::string_view typeName);

// The longest table name that fits, with its terminating zero, in a restructure descriptor.
inline constexpr std::size_t kMaxRestructureTableName =
    sizeof(TableRestructureDescriptor::tableName) - 1;

// Refuses, with EDatabaseError, a table name longer than kMaxRestructureTableName.
void RefuseTableNameTooLong(std::string_view tableName);

// Writes the table name and the type name, each with its terminating zero, into a descriptor
// that is zero. The table name has passed RefuseTableNameTooLong and the type name
// IsParadoxOrDbase, so both fit.
void WriteTableNames(TableRestructureDescriptor& descriptor, std::string_view tableName,
                     std::string_view typeName);
