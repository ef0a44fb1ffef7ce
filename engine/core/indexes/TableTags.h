#pragma once

// The tags of a table's production index with the way each key is made from a record of the
// table.

#include <cstdint>
#include <span>
#include <vector>

#include "core/indexes/ProductionIndex.h"
#include "dbf/DbfField.h"
#include "mdx/IndexKeyDefinition.h"
#include "mdx/MdxWriter.h"

namespace engine {

// One tag of a table's production index, with how its key is made from the table's records.
struct TableTag {
  MdxTagDefinition definition;
  IndexKeyDefinition key;
};

// How the index module sees a table's fields.
std::vector<IndexKeyField> KeyFieldsOf(std::span<const DbfField> fields);

// The tags of index with their keys evaluated over fields (the table's fields, or the new fields of
// a restructure). A tag whose key the engine cannot evaluate over them (an expression it does not
// know or that names no field, a FOR condition, a descending order, a key type it does not
// support) is refused with kNotSupported, naming the tag: the engine cannot keep it up to date,
// so it changes nothing in such a table.
std::vector<TableTag> EvaluateTags(const ProductionIndex& index, std::span<const DbfField> fields,
                                   std::uint32_t recordCount);

}  // namespace engine
