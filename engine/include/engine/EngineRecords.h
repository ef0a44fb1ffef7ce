#pragma once

// The records exchanged with the table engine. Their byte layout is the engine's and is fixed:
// packed, little-endian, with 32-bit address members. This build is 64-bit, so an address member
// holds the 32-bit reference of an AddressLoan (see AddressLoan.h), never a truncated pointer.
// A caller sets a record to zero in full before writing the members that matter.

#include <bit>
#include <cstddef>
#include <cstdint>

static_assert(std::endian::native == std::endian::little,
              "the engine records are little-endian and are used in place");

// The engine's 16-bit boolean true.
inline constexpr std::uint16_t kEngineTrue = 0xFFFF;

// Engine field type codes (FieldDescriptor::fieldType). Sub-types refine a type.
enum EngineFieldType : std::uint16_t {
  kFieldTypeUnknown = 0,
  kFieldTypeText = 1,       // character (C); units1 = characters
  kFieldTypeDate = 2,       // date (D)
  kFieldTypeBlob = 3,       // memo (M), binary (B) or OLE (G): see the sub-types
  kFieldTypeLogical = 4,    // logical (L)
  kFieldTypeLong = 6,       // level 7 long (I); sub-type kSubTypeAutoIncrement for (+)
  kFieldTypeNumber = 7,     // decimal text number (N, or F with kSubTypeFloat); units1 = width,
                            // units2 = decimal places
  kFieldTypeDouble = 8,     // level 7 double (O)
  kFieldTypeTimestamp = 9,  // level 7 timestamp (@)
};

enum EngineFieldSubType : std::uint16_t {
  kSubTypeNone = 0,
  kSubTypeMemo = 1,
  kSubTypeBinary = 2,
  kSubTypeOle = 3,
  kSubTypeFloat = 4,
  kSubTypeAutoIncrement = 5,
};

// How a restructure carries a modified field's values over (FieldDescriptor::conversion).
enum EngineFieldConversion : std::uint8_t {
  kConversionDefault = 0,  // the engine's own conversion; a number to text is its shortest text
  // Into a text field, a whole number from 0 that fits the field is written with zeros on its left
  // to the field's whole width (501 in five characters is "00501"); any other value is converted
  // as by default.
  kConversionZeroFilledText = 1,
};

// Restructure operation codes, 32 bits each, one per field or index.
enum RestructureOperation : std::uint32_t {
  kOperationKeep = 0,
  kOperationAdd = 1,
  kOperationModify = 3,
};

#pragma pack(push, 1)

// What the engine tells about an open cursor (GetCursorProperties).
struct CursorProperties {
  char tableName[261];            // 0: the table's file name as opened, zero-terminated
  std::uint16_t tableLevel;       // 261: 3 dBASE III+, 4 dBASE IV/5, 7 level 7; 0 FoxPro
  char tableType[32];             // 263: "DBASE" or "FOXPRO", zero-terminated
  std::uint16_t fieldCount;       // 295
  std::uint16_t recordSize;       // 297: bytes of a record, deletion flag included
  std::uint16_t indexCount;       // 299: tags in the production index
  std::uint32_t translationMode;  // 301: see kCursorTranslationMode
  std::uint32_t recordCount;      // 305: deleted records included
  std::uint16_t readOnly;         // 309: kEngineTrue when the file could not be opened for writing
  std::uint16_t exclusive;        // 311: kEngineTrue when the cursor holds the table's lock
  std::uint16_t languageDriver;   // 313: the table's language driver byte
  std::uint16_t hasPrimaryIndex;  // 315: kEngineTrue when a tag is the table's primary index
  std::uint8_t versionByte;       // 317: the table file's first byte, which names its format
  std::uint8_t reserved[109];     // 318
};

// One field, as GetFieldDescriptors reports it and as a restructure asks for it.
struct FieldDescriptor {
  std::uint16_t fieldNumber;  // 0: 1-based
  char name[32];              // 2: zero-terminated
  std::uint16_t fieldType;    // 34: EngineFieldType
  std::uint16_t subType;      // 36: EngineFieldSubType
  std::uint16_t units1;       // 38: characters of a text field, digits of a number
  std::uint16_t units2;       // 40: decimal places of a number
  std::uint16_t offset;       // 42: offset of the value in the record (after the deletion flag = 1)
  std::uint16_t length;       // 44: bytes of the value in the record
  char typeLetter;            // 46: the dBASE type letter as stored
  std::uint8_t conversion;    // 47: EngineFieldConversion; reported as 0
  std::uint8_t reserved[14];  // 48
};

// An index as a restructure asks for it.
struct IndexDescriptor {
  char indexName[261];            // 0: the index file; empty = the table's production index
  std::uint8_t reserved1[2];      // 261
  char tagName[32];               // 263: empty = named after the first key field
  std::uint8_t reserved2[32];     // 295
  std::uint16_t primary;          // 327
  std::uint16_t unique;           // 329
  std::uint16_t descending;       // 331
  std::uint16_t maintained;       // 333
  std::uint8_t reserved3[2];      // 335
  std::uint16_t expression;       // 337: the key is keyExpression, not keyFields
  std::uint8_t reserved4[2];      // 339
  std::uint16_t keyFieldCount;    // 341
  std::uint8_t reserved5[6];      // 343
  std::uint16_t keyFields[16];    // 349: 1-based field numbers
  char keyExpression[220];        // 381
  char filterExpression[220];     // 601
  std::uint8_t reserved6[2];      // 821
  std::uint16_t caseInsensitive;  // 823
  std::uint8_t reserved7[68];     // 825
};

// One table rebuild: field changes, or index changes, or both.
struct TableRestructureDescriptor {
  char tableName[261];             // 0: zero-terminated, found in the database's folder
  char tableType[32];              // 261: zero-terminated, must match the table's
  std::uint8_t reserved1[329];     // 293
  std::uint16_t fieldCount;        // 622
  std::uint32_t fieldOperations;   // 624: reference to fieldCount RestructureOperation codes
  std::uint32_t fieldDescriptors;  // 628: reference to fieldCount FieldDescriptor records
  std::uint16_t indexCount;        // 632
  std::uint32_t indexOperations;   // 634: reference to indexCount RestructureOperation codes
  std::uint32_t indexDescriptors;  // 638: reference to indexCount IndexDescriptor records
  // 642: written by a restructure that is carried out: how many values of fields given a
  // conversion (FieldDescriptor::conversion) it could not store in the asked form and converted
  // by its own rule instead; 0 for a restructure that converts no value.
  std::uint32_t valuesConvertedOtherwise;
  std::uint8_t reserved2[36];  // 646
};

#pragma pack(pop)

static_assert(sizeof(CursorProperties) == 427);
static_assert(offsetof(CursorProperties, tableType) == 263);
static_assert(offsetof(CursorProperties, fieldCount) == 295);
static_assert(offsetof(CursorProperties, versionByte) == 317);
static_assert(offsetof(CursorProperties, reserved) == 318);

static_assert(offsetof(TableRestructureDescriptor, valuesConvertedOtherwise) == 642);
static_assert(sizeof(TableRestructureDescriptor) == 682);

static_assert(sizeof(FieldDescriptor) == 62);
static_assert(offsetof(FieldDescriptor, name) == 2);
static_assert(offsetof(FieldDescriptor, fieldType) == 34);
static_assert(offsetof(FieldDescriptor, subType) == 36);
static_assert(offsetof(FieldDescriptor, units1) == 38);
static_assert(offsetof(FieldDescriptor, units2) == 40);
static_assert(offsetof(FieldDescriptor, conversion) == 47);
static_assert(offsetof(FieldDescriptor, reserved) == 48);

static_assert(sizeof(IndexDescriptor) == 893);
static_assert(offsetof(IndexDescriptor, tagName) == 263);
static_assert(offsetof(IndexDescriptor, primary) == 327);
static_assert(offsetof(IndexDescriptor, unique) == 329);
static_assert(offsetof(IndexDescriptor, descending) == 331);
static_assert(offsetof(IndexDescriptor, maintained) == 333);
static_assert(offsetof(IndexDescriptor, expression) == 337);
static_assert(offsetof(IndexDescriptor, keyFieldCount) == 341);
static_assert(offsetof(IndexDescriptor, keyFields) == 349);
static_assert(offsetof(IndexDescriptor, keyExpression) == 381);
static_assert(offsetof(IndexDescriptor, caseInsensitive) == 823);

static_assert(sizeof(TableRestructureDescriptor) == 682);
static_assert(offsetof(TableRestructureDescriptor, tableType) == 261);
static_assert(offsetof(TableRestructureDescriptor, fieldCount) == 622);
static_assert(offsetof(TableRestructureDescriptor, fieldOperations) == 624);
static_assert(offsetof(TableRestructureDescriptor, fieldDescriptors) == 628);
static_assert(offsetof(TableRestructureDescriptor, indexCount) == 632);
static_assert(offsetof(TableRestructureDescriptor, indexOperations) == 634);
static_assert(offsetof(TableRestructureDescriptor, indexDescriptors) == 638);
