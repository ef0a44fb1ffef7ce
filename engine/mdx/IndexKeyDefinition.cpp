/*
 * Turns the fields a tag is keyed on into the key bytes of a record. The constructor settles the
 * key type and length, and the three encoding methods depend on both: each checks its buffers
 * against that length, switches on the type, takes the stored field bytes out of the record and
 * hands them to the encoders for that type. FromExpression starts from text instead, resolves it
 * against the table's fields and ends in the same constructor, so both ways in accept the same
 * combinations of fields.
 */
#include "mdx/IndexKeyDefinition.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <stdexcept>

#include "common/AsciiText.h"
#include "mdx/MdxErrors.h"
#include "mdx/MdxSortKey.h"

namespace engine {

namespace {

// Spaces and tabs count as blank. Past the early return a non-blank character is known to exist,
// so find_last_not_of cannot return npos in the length calculation.
std::string_view Trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos)
    return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// The type letter is accepted in either case. N and F fields share one key form, so nothing after
// this point tells them apart.
IndexKeyType KeyTypeOf(const IndexKeyField& field) {
  switch (UpperAscii(field.type)) {
    case 'C':
      return IndexKeyType::kCharacter;
    case 'N':
    case 'F':
      return IndexKeyType::kNumeric;
    case 'D':
      return IndexKeyType::kDate;
    default:
      throw MdxUnsupportedError("An index key over the field " + field.name + " of type '" +
                                std::string(1, field.type) + "' is not supported");
  }
}

// The stored text of a field of a record.
std::string_view FieldText(std::span<const std::byte> record, const IndexKeyField& field) {
  // The offset is tested first so that the subtraction cannot wrap, and offset plus length is
  // never formed, so it cannot overflow. With a 20-byte record, offset 18 and length 5, 5 > 2
  // raises.
  if (field.offset > record.size() || field.length > record.size() - field.offset)
    throw std::out_of_range("A record too short for the index key field " + field.name);
  // The view points into the record and is valid only as long as the record's bytes are.
  return std::string_view(reinterpret_cast<const char*>(record.data()) + field.offset,
                          field.length);
}

}  // namespace

IndexKeyDefinition::IndexKeyDefinition(std::vector<IndexKeyField> fields)
    : fields_(std::move(fields)) {
  // Has to come before front() below, which is undefined on an empty vector.
  if (fields_.empty())
    throw MdxUnsupportedError("An index key needs at least one field");
  type_ = KeyTypeOf(fields_.front());
  if (fields_.size() > 1) {
    // The first field is tested again here, since type_ came from it alone: a numeric field
    // followed by a character field is refused just like the reverse order.
    for (const IndexKeyField& field : fields_) {
      if (KeyTypeOf(field) != IndexKeyType::kCharacter)
        throw MdxUnsupportedError(
            "An index key over several fields must be made of character "
            "fields only; " +
            field.name + " is not one");
    }
  }
  switch (type_) {
    case IndexKeyType::kCharacter: {
      keyLength_ = 0;
      for (const IndexKeyField& field : fields_)
        keyLength_ += field.length;
      // The limit applies to the joined length: fields of 60 and 40 make 100 and pass, 60 and 41
      // do not. Zero is reached when every field has length 0.
      if (keyLength_ == 0 || keyLength_ > kMaxCharacterKeyLength)
        throw MdxUnsupportedError("An index key of " + std::to_string(keyLength_) +
                                  " characters is not supported: the most is " +
                                  std::to_string(kMaxCharacterKeyLength));
      break;
    }
    case IndexKeyType::kNumeric:
      keyLength_ = kNumericKeyLength;
      break;
    case IndexKeyType::kDate:
      keyLength_ = kDateKeyLength;
      break;
  }
}

std::optional<IndexKeyDefinition> IndexKeyDefinition::FromExpression(
    std::string_view expression, std::span<const IndexKeyField> tableFields) {
  std::vector<IndexKeyField> fields;
  std::string_view rest = expression;
  while (true) {
    const std::size_t plus = rest.find('+');
    // For the last name plus is npos, and substr then takes all that remains. A trailing '+', as
    // in "A+", leaves an empty name for the next round, which is refused below.
    const std::string_view name = Trim(rest.substr(0, plus));
    if (name.empty() || !std::all_of(name.begin(), name.end(), IsNameCharacter))
      return std::nullopt;
    const auto field =
        std::find_if(tableFields.begin(), tableFields.end(),
                     [&](const IndexKeyField& f) { return EqualIgnoringCase(f.name, name); });
    if (field == tableFields.end())
      return std::nullopt;
    // The field is copied, so the definition does not depend on tableFields afterwards. A name
    // given twice is added twice and fills two stretches of the key.
    fields.push_back(*field);
    if (plus == std::string_view::npos)
      break;
    rest = rest.substr(plus + 1);
  }
  // A combination the constructor refuses gives the same empty result as an unknown name. Other
  // exceptions pass through.
  try {
    return IndexKeyDefinition(std::move(fields));
  } catch (const MdxUnsupportedError&) {
    return std::nullopt;
  }
}

std::string IndexKeyDefinition::Expression() const {
  std::string expression;
  for (const IndexKeyField& field : fields_) {
    if (!expression.empty())
      expression += '+';
    for (char c : field.name)
      expression += UpperAscii(c);
  }
  return expression;
}

void IndexKeyDefinition::Encode(std::span<const std::byte> record, std::span<std::byte> key) const {
  // Exact size is required because the fixed-size first<>() calls below are undefined on a shorter
  // span, and a longer one would keep unwritten bytes at its end.
  if (key.size() != keyLength_)
    throw std::out_of_range("An index key buffer of the wrong length");
  switch (type_) {
    case IndexKeyType::kCharacter:
      EncodeCharacters(record, key);
      break;
    case IndexKeyType::kNumeric:
      EncodeNumericKey(FieldText(record, fields_.front()), key.first<kNumericKeyLength>());
      break;
    case IndexKeyType::kDate:
      EncodeDateKey(FieldText(record, fields_.front()), key.first<kDateKeyLength>());
      break;
  }
}

void IndexKeyDefinition::EncodeSortKey(std::span<const std::byte> record,
                                       std::span<std::byte> sortKey) const {
  if (sortKey.size() != keyLength_)
    throw std::out_of_range("An index key buffer of the wrong length");
  switch (type_) {
    case IndexKeyType::kCharacter:
      EncodeCharacters(record, sortKey);  // a character key is its own sort form
      break;
    case IndexKeyType::kNumeric:
      mdx::NumericSortKey(ParseNumericKey(FieldText(record, fields_.front())),
                          sortKey.first<kNumericKeyLength>());
      break;
    case IndexKeyType::kDate: {
      // ToSortKey works from a finished key, and the caller supplies no buffer for one, so the
      // plain date key is built in a local array.
      std::array<std::byte, kDateKeyLength> key;
      EncodeDateKey(FieldText(record, fields_.front()), key);
      mdx::ToSortKey(type_, key, sortKey);
      break;
    }
  }
}

void IndexKeyDefinition::EncodeBothForms(std::span<const std::byte> record,
                                         std::span<std::byte> key,
                                         std::span<std::byte> sortKey) const {
  if (key.size() != keyLength_ || sortKey.size() != keyLength_)
    throw std::out_of_range("An index key buffer of the wrong length");
  switch (type_) {
    case IndexKeyType::kCharacter:
      EncodeCharacters(record, key);
      std::memcpy(sortKey.data(), key.data(), keyLength_);
      break;
    case IndexKeyType::kNumeric: {
      // Refused text raises here, before either buffer has been touched.
      const NumericKeyParts number = ParseNumericKey(FieldText(record, fields_.front()));
      StoreNumericKey(number, key.first<kNumericKeyLength>());
      mdx::NumericSortKey(number, sortKey.first<kNumericKeyLength>());
      break;
    }
    case IndexKeyType::kDate:
      EncodeDateKey(FieldText(record, fields_.front()), key.first<kDateKeyLength>());
      mdx::ToSortKey(type_, key, sortKey);
      break;
  }
}

// Joins the stored bytes of the fields in key order. Each is copied at its full width, so fields
// of 10 and 5 bytes land at 0-9 and 10-14 and fill a 15-byte key without padding. The caller must
// have checked the key's size. If the record proves too short at a later field, the earlier ones
// are already in the buffer.
void IndexKeyDefinition::EncodeCharacters(std::span<const std::byte> record,
                                          std::span<std::byte> key) const {
  std::size_t at = 0;
  for (const IndexKeyField& field : fields_) {
    const std::string_view value = FieldText(record, field);
    std::memcpy(key.data() + at, value.data(), value.size());
    at += value.size();
  }
}

}  // namespace engine
