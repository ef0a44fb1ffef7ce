#pragma once

#include "core/rebuild/HeldTable.h"
#include "core/rebuild/RestructurePlan.h"

namespace engine {

// Makes every new record as RebuildTable would for plan, in record order, into one scratch record,
// and writes nothing: the same ValueConversion of each converted field, then the key of each of
// the table's own tags, which the rebuild writes into the new index as it goes. The first value
// that does not fit or cannot be a key stops it with the failure the rebuild gives for that value
// (ValueConversionFailure, KeyValueFailure), so an analysis of the restructure refuses what the
// rebuild would. table need only be open for reading. Allocates nothing per record.
void TryRebuildValues(const HeldTable& table, const RestructurePlan& plan);

}  // namespace engine
