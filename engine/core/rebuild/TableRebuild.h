#pragma once

#include <cstdint>

#include "core/rebuild/HeldTable.h"
#include "core/rebuild/RestructurePlan.h"
#include "storage/FileTransaction.h"

namespace engine {

// Rebuilds the table with the plan's fields: every record is carried over, deleted ones with their
// flag, kept fields byte for byte and converted fields through their ValueConversion, into a new
// table file; the production index is written anew for the new structure, with every tag the table
// had and the plan's new tag. Both replace the old files in one FileTransaction. A value that does
// not fit its new field, a tag that cannot be kept, two records with one key in a tag that allows
// it once, a full disk: each stops the rebuild with an EngineFailure and the table as it was.
//
// The new files are staged in transaction, which the caller commits: alone, or with the further
// steps of a table change. After a failure the transaction is fit only to be aborted.
//
// Returns how many values a conversion asked for codes stored otherwise (a blank, a negative
// number, a fraction): none tells the caller that every value of the field is a code already.
std::uint64_t RebuildTable(const HeldTable& table, const RestructurePlan& plan,
                           FileTransaction& transaction);

}  // namespace engine
