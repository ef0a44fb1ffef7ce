#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/EngineRecords.h"

#pragma pack(push, 1)

// What RestructureField is to change in one field's definition. The caller sets all 39 bytes to
// zero and then writes only what changes: a member left zero keeps what the table has. The layout
// is fixed (packed, members one after another) because the record is filled and read as a whole.
struct FieldChangeRequest {
  char Name[32];            // new name, zero-terminated: at most 31 characters
  std::uint16_t FieldType;  // engine field type code (EngineFieldType); 1 is text
  std::uint16_t SubType;    // engine field sub-type code (EngineFieldSubType)
  std::uint16_t Length;     // first size unit: characters of a text field, digits of a number
  std::uint8_t Precision;   // second size unit: decimal places of a number
};

#pragma pack(pop)

static_assert(sizeof(FieldChangeRequest) == 39);
static_assert(offsetof(FieldChangeRequest, Name) == 0);
static_assert(offsetof(FieldChangeRequest, FieldType) == 32);
static_assert(offsetof(FieldChangeRequest, SubType) == 34);
static_assert(offsetof(FieldChangeRequest, Length) == 36);
static_assert(offsetof(FieldChangeRequest, Precision) == 38);

// The request that makes a field text of length characters and keeps its name, sub-type and
// precision: zero throughout, then the text type and the length. The repair sends it with 5.
inline FieldChangeRequest TextFieldRequest(std::uint16_t length) {
  FieldChangeRequest request{};
  request.FieldType = kFieldTypeText;
  request.Length = length;
  return request;
}
