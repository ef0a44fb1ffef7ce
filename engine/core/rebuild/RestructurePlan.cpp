/*
 * Checks a restructure request against the table's header and production index and turns it into a
 * plan, without writing anything. PlanRestructure settles the fields first, because the key fields
 * of a new tag are numbered in the planned layout and not in the old one. Each field descriptor is
 * read under the rules of the table's level and ends up kept, converted or added. The first thing
 * that cannot be done throws an EngineFailure through Refusals, so a plan that is returned has
 * passed all the checks here; values in the records can still be refused later, when they are
 * converted.
 */
#include "core/rebuild/RestructurePlan.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "common/AsciiText.h"
#include "core/session/EngineFailure.h"
#include "core/session/EngineResultCodes.h"
#include "core/session/IndexFailures.h"
#include "core/session/ValueConversion.h"
#include "mdx/MdxLayout.h"

namespace engine {

namespace {

// What a table's level can hold in a field.
struct LevelRules {
  // Put into the refusal texts, as in "a dBASE III+ table has none".
  const char* name;
  // The longest field name, in characters.
  std::size_t nameLength;
  // The greatest width of a number field, counting the decimal point.
  std::uint16_t numberWidth;
  // The most decimal places, whatever the width.
  std::uint8_t numberDecimals;
  bool hasFloat;        // F
  bool hasBinaryMemos;  // B and G
  bool hasLevel7Types;  // I, +, O, @
};

constexpr LevelRules kDbase3Rules{"dBASE III+", 10, 19, 15, false, false, false};
constexpr LevelRules kDbase4Rules{"dBASE IV/5", 10, 20, 18, true, true, false};
constexpr LevelRules kDbase7Rules{"dBASE level 7", 31, 20, 18, true, true, true};

constexpr std::uint16_t kMaxTextLength = 254;
// Also the number of keyFields entries that KeyFieldPositions walks, so it must not exceed the
// length of that array.
constexpr std::size_t kMaxKeyFields = 16;

const LevelRules& RulesFor(const DbfHeader& header) {
  // The layout is tested before the level value. A table with neither the level 7 layout nor the
  // dBASE III level falls under the dBASE IV/5 rules.
  if (header.HasLevel7Layout())
    return kDbase7Rules;
  return header.level == TableLevel::kDbase3 ? kDbase3Rules : kDbase4Rules;
}

bool AllZero(const void* bytes, std::size_t size) {
  const auto* begin = static_cast<const unsigned char*>(bytes);
  return std::all_of(begin, begin + size, [](unsigned char b) { return b == 0; });
}

// Taking the member by reference keeps an array an array, so sizeof covers all its bytes. A text
// member therefore counts as zero only if the bytes after its terminator are zero too.
template <typename Member>
bool IsZero(const Member& member) {
  return AllZero(&member, sizeof member);
}

// Refusals of one request: each names the table.
class Refusals {
 public:
  // Keeps a reference to the path and no copy, so the path must outlive this object.
  explicit Refusals(const std::filesystem::path& table) : table_(table) {}

  [[noreturn]] void Refuse(EngineResult code, const std::string& text,
                           std::vector<std::string> context = {}) const {
    // The table goes in front of whatever context the caller gave, so that it comes first in each
    // refusal.
    context.insert(context.begin(), TableContext(table_));
    throw EngineFailure(code, text, std::move(context));
  }
  const std::filesystem::path& Table() const { return table_; }
  [[noreturn]] void Invalid(const std::string& text, std::vector<std::string> context = {}) const {
    Refuse(kInvalidParameter, text, std::move(context));
  }
  [[noreturn]] void Unsupported(const std::string& text,
                                std::vector<std::string> context = {}) const {
    Refuse(kNotSupported, text, std::move(context));
  }

  // The text of a zero-terminated member of size bytes.
  std::string Text(const char* member, std::size_t size, const std::string& what) const {
    // strnlen stops at size, so a member without a terminator is not read past its end. A length
    // equal to size means that no zero byte was found: a 32-byte member holds at most 31
    // characters.
    const std::size_t length = strnlen(member, size);
    if (length == size)
      Invalid("The " + what + " of the restructure request is not ended by a zero byte.");
    return {member, length};
  }

  // The engine's 16-bit boolean: 0 false, 0xFFFF true.
  bool Flag(std::uint16_t value, const std::string& what) const {
    // Other nonzero values are refused and not read as true: a caller that passes 1 gets an error.
    if (value != 0 && value != kEngineTrue)
      Invalid("The " + what + " flag of the index is " + std::to_string(value) +
              ": a flag is 0 (false) or 65535 (true).");
    return value == kEngineTrue;
  }

 private:
  const std::filesystem::path& table_;
};

void CheckName(const std::string& name, const LevelRules& rules, const std::string& label,
               const Refusals& refusals) {
  // Must come before the test of name.front() below, which needs at least one character.
  if (name.empty())
    refusals.Invalid(label + " has no name.");
  if (name.size() > rules.nameLength)
    refusals.Invalid("The field name " + name + " is longer than the " +
                         std::to_string(rules.nameLength) + " characters that a " + rules.name +
                         " table holds.",
                     {FieldContext(name)});
  const bool wellFormed =
      std::all_of(name.begin(), name.end(), IsNameCharacter) && !IsDigit(name.front());
  if (!wellFormed)
    refusals.Invalid("The field name " + name +
                         " is not one a table can hold: a name is made of letters, digits and "
                         "underscores and does not start with a digit.",
                     {FieldContext(name)});
}

// Refusals of one field descriptor: each names the field by its position and its name.
class FieldRefusals {
 public:
  // Holds references to all four arguments, so it may live only as long as they do. DefineField
  // makes one as a temporary for a single call.
  FieldRefusals(const Refusals& refusals, const LevelRules& rules, const std::string& label,
                const std::string& name)
      : refusals_(refusals), rules_(rules), label_(label), name_(name) {}

  [[noreturn]] void Refuse(const std::string& why) const {
    refusals_.Invalid(label_ + " (" + name_ + ") " + why, {FieldContext(name_)});
  }
  // Called before the letter is set, so a table of an older level does not get a field of type I,
  // +, O or @.
  void RequireLevel7(const char* what) const {
    if (!rules_.hasLevel7Types)
      Refuse(std::string("cannot be a ") + what + " field: a " + rules_.name + " table has none.");
  }
  const LevelRules& Rules() const { return rules_; }

 private:
  const Refusals& refusals_;
  const LevelRules& rules_;
  const std::string& label_;
  const std::string& name_;
};

// Text has no decimals and no sub-types: what a caller carries over from a number field there is
// ignored.
void DefineText(const FieldDescriptor& descriptor, DbfField& field, const FieldRefusals& refuse) {
  if (descriptor.units1 < 1 || descriptor.units1 > kMaxTextLength)
    refuse.Refuse("cannot be a text field of " + std::to_string(descriptor.units1) +
                  " characters: a text field holds 1 to " + std::to_string(kMaxTextLength) + ".");
  field.letter = 'C';
  field.length = descriptor.units1;
}

void DefineBlob(const FieldDescriptor& descriptor, DbfField& field, const FieldRefusals& refuse) {
  if (descriptor.subType == kSubTypeMemo)
    field.letter = 'M';
  else if (descriptor.subType == kSubTypeBinary || descriptor.subType == kSubTypeOle)
    field.letter = descriptor.subType == kSubTypeBinary ? 'B' : 'G';
  else
    refuse.Refuse("has the memo sub-type " + std::to_string(descriptor.subType) +
                  ", which the engine does not know.");
  // Checked once the letter is known, because an ordinary memo (M) is allowed at each level while
  // B and G are not.
  if (field.letter != 'M' && !refuse.Rules().hasBinaryMemos)
    refuse.Refuse(std::string("cannot be a binary or OLE field: a ") + refuse.Rules().name +
                  " table has none.");
  // A memo field takes 10 bytes in the record whatever size the descriptor gives; units1 and
  // units2 are not read.
  field.length = 10;
}

void DefineNumber(const FieldDescriptor& descriptor, DbfField& field, const FieldRefusals& refuse) {
  const LevelRules& rules = refuse.Rules();
  if (descriptor.subType != kSubTypeNone && descriptor.subType != kSubTypeFloat)
    refuse.Refuse("has the number sub-type " + std::to_string(descriptor.subType) +
                  ", which the engine does not know.");
  if (descriptor.subType == kSubTypeFloat && !rules.hasFloat)
    refuse.Refuse(std::string("cannot be a float field: a ") + rules.name + " table has none.");
  // For a number, units1 is the whole width and units2 the decimal places within it.
  const std::uint16_t width = descriptor.units1;
  const std::uint16_t decimals = descriptor.units2;
  if (width < 1 || width > rules.numberWidth)
    refuse.Refuse("cannot be a number of " + std::to_string(width) + " digits: a " + rules.name +
                  " table holds 1 to " + std::to_string(rules.numberWidth) + ".");
  // The 2 stands for one digit and the decimal point. Three decimals need a width of 5 ("9.999"),
  // so a width of 4 is refused; with no decimals a width of 1 is enough.
  if (decimals > rules.numberDecimals || (decimals > 0 && width < decimals + 2))
    refuse.Refuse("cannot have " + std::to_string(decimals) + " decimal places in a width of " +
                  std::to_string(width) + ": a " + rules.name + " table holds at most " +
                  std::to_string(rules.numberDecimals) +
                  ", with room for a digit and the point before them.");
  field.letter = descriptor.subType == kSubTypeFloat ? 'F' : 'N';
  field.length = width;
  field.decimals = static_cast<std::uint8_t>(decimals);
}

void DefineLong(const FieldDescriptor& descriptor, DbfField& field, const FieldRefusals& refuse) {
  refuse.RequireLevel7("long integer");
  if (descriptor.subType != kSubTypeNone && descriptor.subType != kSubTypeAutoIncrement)
    refuse.Refuse("has the long integer sub-type " + std::to_string(descriptor.subType) +
                  ", which the engine does not know.");
  field.letter = descriptor.subType == kSubTypeAutoIncrement ? '+' : 'I';
  field.length = 4;
}

// The type letter, length and decimals of the field, from the descriptor's type and size.
void DefineStoredForm(const FieldDescriptor& descriptor, DbfField& field,
                      const FieldRefusals& refuse) {
  // Dates, logicals, doubles and timestamps have one fixed length, so the size in the descriptor
  // is ignored for them. Decimals are set for number fields alone; the other types leave the
  // field's default.
  switch (descriptor.fieldType) {
    case kFieldTypeText:
      DefineText(descriptor, field, refuse);
      break;
    case kFieldTypeDate:
      field.letter = 'D';
      field.length = 8;
      break;
    case kFieldTypeLogical:
      field.letter = 'L';
      field.length = 1;
      break;
    case kFieldTypeBlob:
      DefineBlob(descriptor, field, refuse);
      break;
    case kFieldTypeNumber:
      DefineNumber(descriptor, field, refuse);
      break;
    case kFieldTypeLong:
      DefineLong(descriptor, field, refuse);
      break;
    case kFieldTypeDouble:
      refuse.RequireLevel7("double");
      field.letter = 'O';
      field.length = 8;
      break;
    case kFieldTypeTimestamp:
      refuse.RequireLevel7("timestamp");
      field.letter = '@';
      field.length = 8;
      break;
    default:
      refuse.Refuse("has the field type " + std::to_string(descriptor.fieldType) +
                    ", which the engine does not know.");
  }
}

// The field a descriptor defines at the table's level.
DbfField DefineField(const FieldDescriptor& descriptor, const LevelRules& rules,
                     const std::string& label, const Refusals& refusals) {
  DbfField field;
  field.name = refusals.Text(descriptor.name, sizeof descriptor.name, "name of " + label);
  CheckName(field.name, rules, label, refusals);
  // Refused and not ignored, so that a caller who fills in a member the engine does not use learns
  // of it.
  if (!IsZero(descriptor.reserved))
    refusals.Invalid("The reserved bytes of the descriptor of " + label + " must be zero.",
                     {FieldContext(field.name)});
  // Two cases pass: the default conversion for any type, and zero-filled for a text field.
  // Zero-filled on a number field, for example, is refused.
  if (descriptor.conversion != kConversionDefault &&
      !(descriptor.conversion == kConversionZeroFilledText &&
        descriptor.fieldType == kFieldTypeText))
    refusals.Invalid("The descriptor of " + label + " asks for the conversion " +
                         std::to_string(descriptor.conversion) +
                         ": 0 is the engine's own, and 1 (zero-filled) is for text fields only.",
                     {FieldContext(field.name)});
  // Has to run before the kind is looked up, since it picks the letter. It leaves the name alone,
  // which the FieldRefusals made here refers to.
  DefineStoredForm(descriptor, field, FieldRefusals(refusals, rules, label, field.name));
  // The result is dereferenced without a test: the letter comes from DefineStoredForm, which has
  // already refused the level 7 letters for a table that is looked up in the plain dBASE set.
  field.kind =
      *KindForLetter(field.letter, rules.hasLevel7Types ? LetterSet::kDbase7 : LetterSet::kDbase);
  return field;
}

// Name and index flag are left out of the comparison, so a field that is merely renamed compares
// equal and its bytes can be copied as they are.
bool SameStoredForm(const DbfField& a, const DbfField& b) {
  return a.kind == b.kind && a.length == b.length && a.decimals == b.decimals;
}

bool IsMemoKind(FieldKind kind) {
  return kind == FieldKind::kMemo || kind == FieldKind::kBinaryMemo || kind == FieldKind::kOleMemo;
}

// Entries match the table's fields by position: the first old.size() entries speak of the existing
// fields in their order, and the ones after them add fields. The plan therefore has one entry for
// each request entry, in the same order, and field numbers in the request are also positions in
// the plan plus one.
std::vector<FieldPlan> PlanFields(const RestructureRequestView& request, const DbfHeader& header,
                                  const Refusals& refusals) {
  const std::vector<DbfField>& old = header.fields;
  const std::size_t count = request.descriptor.fieldCount;
  // With 5 fields in the table, a request with 3 entries is refused, because the last two fields
  // would have no plan. A count of 0 does not come here; PlanRestructure takes it to mean that the
  // fields stay.
  if (count < old.size())
    refusals.Invalid("The restructure request has entries for " + std::to_string(count) +
                     " fields, but the table has " + std::to_string(old.size()) +
                     ": every field of the table needs one (0 keeps it), so that none is "
                     "dropped.");
  const LevelRules& rules = RulesFor(header);
  std::vector<FieldPlan> fields;
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint32_t operation = request.fieldOperations[i];
    const std::string label = "Field " + std::to_string(i + 1);
    if (i < old.size()) {
      const std::vector<std::string> context{FieldContext(old[i].name)};
      if (operation == kOperationKeep) {
        // The descriptor of a kept field is not looked at, so whatever it holds has no effect.
        fields.push_back({old[i], FieldPlan::Source::kKept, i});
        continue;
      }
      if (operation != kOperationModify)
        refusals.Invalid(label + " (" + old[i].name + ") has the operation code " +
                             std::to_string(operation) +
                             ": a field of the table is kept (0) or modified (3); fields are "
                             "added (1) only after the table's own.",
                         context);
      DbfField field = DefineField(request.fieldDescriptors[i], rules, label, refusals);
      // A modification that changes nothing but the name needs no conversion. The old field is
      // copied with its letter and index flag, and only the name is replaced, so the record bytes
      // go over unchanged.
      if (SameStoredForm(old[i], field)) {
        DbfField kept = old[i];
        kept.name = field.name;
        fields.push_back({std::move(kept), FieldPlan::Source::kKept, i});
        continue;
      }
      // This judges the pair of kinds only. A pair that can be converted may still meet a single
      // value that does not fit, which shows when the records are read.
      if (!ValueConversion::Converts(old[i].kind, field.kind))
        refusals.Unsupported(label + " (" + old[i].name + ") cannot be changed from type '" +
                                 std::string(1, old[i].letter) + "' to type '" +
                                 std::string(1, field.letter) +
                                 "': the engine does not convert values between them.",
                             context);
      // DefineField starts from a new field, so the flag has to be carried over. NewHeader later
      // sets flags for single-field tags but does not clear any.
      field.indexFlag = old[i].indexFlag;
      // DefineField has let the zero-filled conversion through for text fields only, so another
      // target type gets kShortest here.
      const auto numberText = request.fieldDescriptors[i].conversion == kConversionZeroFilledText
                                  ? ValueConversion::NumberText::kZeroFilled
                                  : ValueConversion::NumberText::kShortest;
      fields.push_back({std::move(field), FieldPlan::Source::kConverted, i, numberText});
      continue;
    }
    if (operation != kOperationAdd)
      refusals.Invalid(label + " has the operation code " + std::to_string(operation) +
                       ": after the table's " + std::to_string(old.size()) +
                       " fields, entries add fields (1).");
    DbfField field = DefineField(request.fieldDescriptors[i], rules, label, refusals);
    // Checked on the kind and not on the letter, so that memo, binary and OLE fields are refused
    // together. Changing an existing field to one of these kinds is a matter for
    // ValueConversion::Converts above.
    if (IsMemoKind(field.kind) || field.kind == FieldKind::kAutoIncrement)
      refusals.Unsupported(
          "Adding a " +
              std::string(field.kind == FieldKind::kAutoIncrement ? "auto-increment"
                                                                  : "memo, binary or OLE") +
              " field is not supported (" + field.name + ").",
          {FieldContext(field.name)});
    // The 0 is a filler for oldIndex: an added field has no old field, and RecordRecipe neither
    // copies nor converts anything for it.
    fields.push_back({std::move(field), FieldPlan::Source::kAdded, 0});
  }
  // Names are compared after the whole plan is made, so only the final names count. Two fields may
  // swap names in one request, while a field added as "Zip" beside a kept "ZIP" is refused.
  for (std::size_t i = 0; i < fields.size(); ++i) {
    for (std::size_t j = 0; j < i; ++j) {
      if (EqualIgnoringCase(fields[i].field.name, fields[j].field.name))
        refusals.Invalid("Fields " + std::to_string(j + 1) + " and " + std::to_string(i + 1) +
                             " would both be named " + fields[i].field.name +
                             " (names are compared without regard to letter case).",
                         {FieldContext(fields[i].field.name)});
    }
  }
  return fields;
}

void CheckIndexOperation(const RestructureRequestView& request, const Refusals& refusals) {
  // The caller has already ruled out a count of 0, so past this test there is exactly one index
  // and entry 0 is the one to read.
  if (request.descriptor.indexCount > 1)
    refusals.Unsupported("A restructure adds one index at a time, not " +
                         std::to_string(request.descriptor.indexCount) + ".");
  if (request.indexOperations[0] != kOperationAdd)
    refusals.Unsupported("The index operation code is " +
                         std::to_string(request.indexOperations[0]) +
                         ": only adding an index (1) is supported.");
}

// Sets the tag's primary and unique flags, and refuses every kind of index but the one the engine
// makes: a maintained, ascending, case-sensitive index over key fields in the production index.
// Every flag is checked to be a flag before any is refused for what it asks.
void PlanIndexKind(const IndexDescriptor& descriptor, NewTagPlan& tag, const Refusals& refusals) {
  tag.primary = refusals.Flag(descriptor.primary, "primary");
  // A primary tag is also unique. The call to Flag stands on the left of the || so that a
  // malformed unique flag is refused even when primary is true.
  tag.unique = refusals.Flag(descriptor.unique, "unique") || tag.primary;
  const bool descending = refusals.Flag(descriptor.descending, "descending");
  const bool maintained = refusals.Flag(descriptor.maintained, "maintained");
  const bool expression = refusals.Flag(descriptor.expression, "expression");
  const bool caseInsensitive = refusals.Flag(descriptor.caseInsensitive, "case-insensitive");
  if (!IsZero(descriptor.indexName))
    refusals.Unsupported(
        "An index goes into the table's production index (.mdx): the index file name must be "
        "empty.");
  // Either sign of an expression is enough: the flag, or any nonzero byte in the expression's
  // text.
  if (expression || !IsZero(descriptor.keyExpression))
    refusals.Unsupported("An index over a key expression is not supported: name the key fields.");
  if (!IsZero(descriptor.filterExpression))
    refusals.Unsupported("An index with a FOR condition is not supported.");
  if (descending)
    refusals.Unsupported("A descending index is not supported.");
  if (caseInsensitive)
    refusals.Unsupported("A case-insensitive index is not supported.");
  if (!maintained)
    refusals.Unsupported(
        "This engine keeps every index up to date: an index that is not maintained is not "
        "supported.");
  if (!IsZero(descriptor.reserved1) || !IsZero(descriptor.reserved2) ||
      !IsZero(descriptor.reserved3) || !IsZero(descriptor.reserved4) ||
      !IsZero(descriptor.reserved5) || !IsZero(descriptor.reserved6) ||
      !IsZero(descriptor.reserved7))
    refusals.Invalid(
        "The members of the index descriptor that the engine does not use must be "
        "zero.");
}

// The positions, from 0, of the key fields the descriptor names by number; the entries after
// them must be 0.
std::vector<std::size_t> KeyFieldPositions(const IndexDescriptor& descriptor,
                                           std::size_t fieldCount, const Refusals& refusals) {
  // The count is checked against both limits before any entry is read. Zero is refused too, so the
  // result holds at least one position and TagName can use the first key field.
  const std::size_t keyCount = descriptor.keyFieldCount;
  if (keyCount == 0 || keyCount > kMaxKeyFields)
    refusals.Invalid("An index has 1 to " + std::to_string(kMaxKeyFields) + " key fields, not " +
                     std::to_string(keyCount) + ".");
  if (keyCount > fieldCount)
    refusals.Invalid("The index names " + std::to_string(keyCount) +
                     " key fields, but the table has " + std::to_string(fieldCount) + ".");
  std::vector<std::size_t> positions;
  // All 16 entries are visited, not just the first keyCount. With a count of 2 and entries 3, 1,
  // 0, ..., the result is {2, 0}, in key order; a nonzero third entry is refused.
  for (std::size_t i = 0; i < kMaxKeyFields; ++i) {
    const std::uint16_t number = descriptor.keyFields[i];
    if (i >= keyCount) {
      if (number != 0)
        refusals.Invalid("Key field entry " + std::to_string(i + 1) + " is beyond the " +
                         std::to_string(keyCount) + " key fields of the index and must be 0.");
      continue;
    }
    if (number < 1 || number > fieldCount)
      refusals.Invalid("Key field " + std::to_string(i + 1) + " is field " +
                       std::to_string(number) + ", but the table has fields 1 to " +
                       std::to_string(fieldCount) + ".");
    // The number is at least 1 here, so the subtraction cannot wrap.
    positions.push_back(number - std::size_t{1});
  }
  return positions;
}

// The key fields, once the engine has been shown to key on them: a key it cannot make is refused
// here, before anything is written.
std::vector<DbfField> CheckedKeyFields(const std::vector<std::size_t>& positions,
                                       const std::vector<FieldPlan>& fields,
                                       const Refusals& refusals) {
  // The fields are taken from the plan, so a tag can key on a field that the same request adds,
  // renames or converts, and is checked against its new type and length.
  std::vector<DbfField> keyFields;
  for (std::size_t position : positions)
    keyFields.push_back(fields[position].field);
  // Building the definition is the check; the object itself is thrown away.
  TranslatingIndexFailures(refusals.Table(),
                           [&] { const IndexKeyDefinition checked(KeyFieldsOf(keyFields)); });
  return keyFields;
}

// A table without a production index (null) has no names taken.
bool TagNameTaken(const ProductionIndex* index, std::string_view name) {
  return index != nullptr &&
         std::any_of(index->tags.begin(), index->tags.end(),
                     [&](const MdxTag& tag) { return EqualIgnoringCase(tag.name, name); });
}

// The tag's name as the tag table holds it: the descriptor's, or else the first key field's, in
// upper case and cut to the longest a tag name can be. A name of the engine's choosing that a tag
// of the index holds already (an ordinary tag over the same field is common) gives way to the first
// free one of NAME_1, NAME_2, ..., cut to fit; a name the caller chose is the caller's to change.
std::string TagName(const IndexDescriptor& descriptor, const std::vector<DbfField>& keyFields,
                    const ProductionIndex* index, const Refusals& refusals) {
  std::string name = refusals.Text(descriptor.tagName, sizeof descriptor.tagName, "tag name");
  // Remembered before the name is filled in, because only a name picked here may be altered to
  // avoid a clash.
  const bool chosenHere = name.empty();
  if (chosenHere)
    name = keyFields.front().name;
  std::transform(name.begin(), name.end(), name.begin(), UpperAscii);
  // Cut before the characters and the clash are checked, so both tests see the name as it will be
  // stored. Two long field names with the same beginning can become the same tag name here.
  name.resize(std::min(name.size(), mdx::kTagNameLength));
  if (!std::all_of(name.begin(), name.end(), mdx::IsTagNameCharacter))
    refusals.Invalid("'" + name +
                     "' cannot name an index tag: a tag name has letters, digits "
                     "and underscores.");
  // A name the caller chose is returned even if it is taken; CheckRoomInIndex then refuses it.
  if (!chosenHere || !TagNameTaken(index, name))
    return name;
  // An index holds at most kMaxTags tags, so one of the first kMaxTags + 1 suffixes is free.
  for (std::size_t n = 1; n <= mdx::kMaxTags + 1; ++n) {
    // Appended rather than "_" + text, which GCC 12 at -O3 warns of falsely (-Wrestrict).
    std::string suffix(1, '_');
    suffix += std::to_string(n);
    // The name is shortened just enough for the suffix to fit. If the limit were 10, CUSTOMERID
    // would give CUSTOMER_1, and from the tenth try on CUSTOME_10, while ZIP would simply become
    // ZIP_1.
    const std::string candidate =
        name.substr(0, std::min(name.size(), mdx::kTagNameLength - suffix.size())) + suffix;
    if (!TagNameTaken(index, candidate))
      return candidate;
  }
  return name;  // cannot happen; CheckRoomInIndex refuses the taken name
}

// Refuses a tag the table's production index has no room for: a second primary tag, a name that
// is taken, a tag beyond the most an index holds. A dBASE unique tag is not a primary index,
// however many there are.
void CheckRoomInIndex(const NewTagPlan& tag, const ProductionIndex& index,
                      const Refusals& refusals) {
  // An existing primary tag matters only when the new tag is to be primary as well.
  if (const MdxTag* primary = index.PrimaryTag(); primary != nullptr && tag.primary)
    refusals.Invalid("The table has a primary index already: the index tag " + primary->name + ".");
  if (TagNameTaken(&index, tag.name))
    refusals.Invalid("The production index has a tag named " + tag.name + " already.");
  if (index.tags.size() >= mdx::kMaxTags)
    refusals.Invalid("The production index holds " + std::to_string(mdx::kMaxTags) +
                     " tags, as many as it can.");
}

// The order matters: the positions must be in range before the fields are fetched by them, and the
// key fields are needed to name a tag that the caller left unnamed. Room in the index is checked
// last, when name and primary flag are settled.
NewTagPlan PlanNewTag(const RestructureRequestView& request, const std::vector<FieldPlan>& fields,
                      const ProductionIndex* index, const Refusals& refusals) {
  CheckIndexOperation(request, refusals);
  const IndexDescriptor& descriptor = request.indexDescriptors[0];
  NewTagPlan tag;
  PlanIndexKind(descriptor, tag, refusals);
  tag.keyFields = KeyFieldPositions(descriptor, fields.size(), refusals);
  const std::vector<DbfField> keyFields = CheckedKeyFields(tag.keyFields, fields, refusals);
  tag.name = TagName(descriptor, keyFields, index, refusals);
  // Without a production index there is nothing to clash with.
  if (index != nullptr)
    CheckRoomInIndex(tag, *index, refusals);
  return tag;
}

}  // namespace

// The index is null for a table that has none. The header and the index are only read; the plan
// holds its own copies of the fields.
RestructurePlan PlanRestructure(const RestructureRequestView& request, const DbfHeader& header,
                                const ProductionIndex* index, const std::filesystem::path& table) {
  const Refusals refusals(table);
  const TableRestructureDescriptor& descriptor = request.descriptor;
  const std::string type =
      refusals.Text(descriptor.tableType, sizeof descriptor.tableType, "table type");
  // The comparison is exact, so "dbase" in lower case is refused.
  if (type != "DBASE")
    refusals.Invalid("The restructure request names the table type '" + type +
                     "', but the table is of type 'DBASE'.");
  if (!IsZero(descriptor.reserved1) || !IsZero(descriptor.reserved2))
    refusals.Invalid(
        "The members of the restructure descriptor that the engine does not use must be zero.");

  RestructurePlan plan;
  // A field count of 0 means that the request leaves the fields alone, not that the table loses
  // them.
  plan.changesFields = descriptor.fieldCount != 0;
  if (plan.changesFields) {
    plan.fields = PlanFields(request, header, refusals);
  } else {
    // The plan lists the fields even when none changes, because the key fields of a new tag are
    // looked up in it.
    for (std::size_t i = 0; i < header.fields.size(); ++i)
      plan.fields.push_back({header.fields[i], FieldPlan::Source::kKept, i});
  }
  // Comes after the fields are planned, since the tag's key numbers are checked against
  // plan.fields.
  if (descriptor.indexCount != 0)
    plan.newTag = PlanNewTag(request, plan.fields, index, refusals);
  return plan;
}

}  // namespace engine
