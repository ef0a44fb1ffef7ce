/*
 * Translates a DbfField into a FieldDescriptor: a switch turns the field's kind into an engine
 * type and sub-type, and the rest is copied beside them. No kind is refused; one without an engine
 * type is described as unknown.
 */
#include "calls/FieldDescriptors.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace engine {

namespace {

// Several kinds share a pair, so the kind cannot be recovered from it: kDouble and kFoxDouble both
// give kFieldTypeDouble without a sub-type.
std::pair<EngineFieldType, EngineFieldSubType> EngineTypeOf(FieldKind kind) {
  switch (kind) {
    case FieldKind::kCharacter:
    case FieldKind::kFoxVarChar:
      return {kFieldTypeText, kSubTypeNone};
    case FieldKind::kNumber:
      return {kFieldTypeNumber, kSubTypeNone};
    case FieldKind::kFloat:
      return {kFieldTypeNumber, kSubTypeFloat};
    case FieldKind::kDate:
      return {kFieldTypeDate, kSubTypeNone};
    case FieldKind::kLogical:
      return {kFieldTypeLogical, kSubTypeNone};
    case FieldKind::kMemo:
      return {kFieldTypeBlob, kSubTypeMemo};
    case FieldKind::kBinaryMemo:
      return {kFieldTypeBlob, kSubTypeBinary};
    case FieldKind::kOleMemo:
      return {kFieldTypeBlob, kSubTypeOle};
    case FieldKind::kLong:
    case FieldKind::kFoxInteger:
      return {kFieldTypeLong, kSubTypeNone};
    case FieldKind::kAutoIncrement:
      return {kFieldTypeLong, kSubTypeAutoIncrement};
    case FieldKind::kDouble:
    case FieldKind::kFoxDouble:
      return {kFieldTypeDouble, kSubTypeNone};
    case FieldKind::kTimestamp:
    case FieldKind::kFoxDateTime:
      return {kFieldTypeTimestamp, kSubTypeNone};
    // Named rather than left to a default, so a compiler that checks enum switches can point out a
    // kind added later.
    case FieldKind::kFoxCurrency:
    case FieldKind::kFoxVarBinary:
    case FieldKind::kFoxPicture:
    case FieldKind::kFoxNullFlags:
      break;
  }
  return {kFieldTypeUnknown, kSubTypeNone};
}

}  // namespace

FieldDescriptor DescribeField(const DbfField& field, std::uint16_t fieldNumber) {
  FieldDescriptor descriptor;
  // The name's terminator comes from this: the copy below stops one byte short of the array,
  // cutting a longer name.
  std::memset(&descriptor, 0, sizeof descriptor);
  descriptor.fieldNumber = fieldNumber;
  std::memcpy(descriptor.name, field.name.data(),
              std::min(field.name.size(), sizeof descriptor.name - 1));
  const auto [type, subType] = EngineTypeOf(field.kind);
  descriptor.fieldType = type;
  descriptor.subType = subType;
  // A number of length 8 with 2 decimals gets units1 8, units2 2 and length 8.
  descriptor.units1 = field.length;
  descriptor.units2 = field.decimals;
  descriptor.offset = field.offset;
  descriptor.length = field.length;
  descriptor.typeLetter = field.letter;
  return descriptor;
}

}  // namespace engine
