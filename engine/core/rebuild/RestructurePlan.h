#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/indexes/TableTags.h"
#include "core/rebuild/RestructureRequestView.h"
#include "core/session/ValueConversion.h"
#include "dbf/DbfField.h"
#include "dbf/DbfHeader.h"

namespace engine {

// One field of the table a restructure makes, and where its values come from.
struct FieldPlan {
  enum class Source {
    kKept,       // the old field's stored bytes, as they are (it may be renamed)
    kConverted,  // the old field's values, converted to the new definition
    kAdded,      // a new field, blank in every record
  };
  DbfField field;  // the new definition; offsets are laid out by the rebuild
  Source source = Source::kKept;
  std::size_t oldIndex = 0;  // the field it comes from, unless added
  // kConverted: how a number becomes text (kConversionZeroFilledText in the descriptor).
  ValueConversion::NumberText numberText = ValueConversion::NumberText::kShortest;
};

// The index tag a restructure adds.
struct NewTagPlan {
  std::string name;                    // upper case, as the tag table holds it
  std::vector<std::size_t> keyFields;  // positions in the new fields, from 0
  bool primary = false;
  bool unique = false;
};

// What a restructure does to a table, checked and decoded.
struct RestructurePlan {
  bool changesFields = false;     // the table is rebuilt with fields
  std::vector<FieldPlan> fields;  // every field of the new table, in order
  std::optional<NewTagPlan> newTag;

  bool DoesNothing() const { return !changesFields && !newTag; }
};

// Checks a restructure request, as the engine resolved it, against the table it names (its checked
// header, and its production index when it has one) and decodes it:
//  - the table type must be the table's own ("DBASE"), and every member the engine does not use
//    must be zero;
//  - field operations: one entry per field of the table, in order, 0 to keep the field or 3 to
//    modify it to its descriptor (name, type, sub-type, size units); then entries of code 1 that
//    append blank fields. A text field (type 1) has no decimals or sub-type: its second size unit
//    and sub-type are ignored. A modified field's conversion is 0, or for a text field
//    kConversionZeroFilledText. Every new definition is checked against the table's level (types,
//    lengths, decimals, names) and against the values the engine can convert;
//  - one index operation, code 1 (add): a maintained, ascending, case-sensitive index over key
//    fields 1..16 named by number, not an expression, in the production index; primary and unique
//    flags. The tag is named after the first key field unless the descriptor names it; when a tag
//    of the index has that name already, it takes the first free of NAME_1, NAME_2, ... A table
//    that has a primary index already (a dBASE unique tag is none), and a tag name the descriptor
//    gives that is taken, are refused.
// Every refusal is an EngineFailure, thrown before any file is touched.
RestructurePlan PlanRestructure(const RestructureRequestView& request, const DbfHeader& header,
                                const ProductionIndex* index, const std::filesystem::path& table);

}  // namespace engine
