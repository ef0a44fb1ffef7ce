#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "mdx/IndexKey.h"

namespace engine {

// One field a key is made of: its name, type letter and where its stored bytes lie in a record.
struct IndexKeyField {
  std::string name;
  char type = 'C';         // C, N, F or D
  std::size_t offset = 0;  // from the start of the record; the deletion flag is byte 0
  std::size_t length = 0;
};

// How a tag's key is made from a record: one character, numeric (N, F) or date field, or several
// character fields joined end to end (the expression A+B). Keys over several fields of other
// types, and over other field types, are not supported. Encode writes exactly KeyLength() bytes.
class IndexKeyDefinition {
 public:
  // Raises MdxUnsupportedError for a combination the engine cannot key on.
  explicit IndexKeyDefinition(std::vector<IndexKeyField> fields);

  // The definition a tag's key expression stands for: a field name, or character field names
  // joined by '+', matched against the table's fields without regard to letter case. Empty when
  // the engine cannot evaluate the expression (functions, operators, unknown names).
  static std::optional<IndexKeyDefinition> FromExpression(
      std::string_view expression, std::span<const IndexKeyField> tableFields);

  IndexKeyType Type() const { return type_; }
  std::size_t KeyLength() const { return keyLength_; }
  const std::vector<IndexKeyField>& Fields() const { return fields_; }
  bool IsSingleField() const { return fields_.size() == 1; }
  // The key expression as a tag stores it: the field names in upper case, joined by '+'.
  std::string Expression() const;

  // The key of a record. Raises IndexKeyError when a value cannot be a key, std::out_of_range
  // when the record is too short for the fields. Does not allocate unless it fails.
  void Encode(std::span<const std::byte> record, std::span<std::byte> key) const;
  // The key of a record in its sort form (MdxSortKey.h), as ToSortKey makes it of Encode's key,
  // encoded once: what an index build sorts. Raises what Encode raises.
  void EncodeSortKey(std::span<const std::byte> record, std::span<std::byte> sortKey) const;
  // The key of a record both as Encode and as EncodeSortKey make it, from one reading of the
  // field: what an index build that writes keys as they come needs, to check their order and to
  // store them. Raises what Encode raises.
  void EncodeBothForms(std::span<const std::byte> record, std::span<std::byte> key,
                       std::span<std::byte> sortKey) const;

 private:
  void EncodeCharacters(std::span<const std::byte> record, std::span<std::byte> key) const;

  std::vector<IndexKeyField> fields_;
  IndexKeyType type_;
  std::size_t keyLength_;
};

}  // namespace engine
