#pragma once

#include <cstdint>

#include "dbf/DbfField.h"
#include "engine/EngineRecords.h"

namespace engine {

// The engine's description of a table field (GetFieldDescriptors): its 1-based number, name,
// engine type and sub-type, size units, place in the record and type letter.
FieldDescriptor DescribeField(const DbfField& field, std::uint16_t fieldNumber);

}  // namespace engine
