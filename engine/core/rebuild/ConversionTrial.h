#pragma once

#include "core/rebuild/HeldTable.h"
#include "core/rebuild/RestructurePlan.h"

namespace engine {

// Converts the values of every record as RebuildTable would for plan (the same ValueConversion of
// each converted field, in record order), into one scratch record, and writes nothing. The first
// value that does not fit stops it with the failure the rebuild gives for that value
// (ValueConversionFailure), so an analysis of the restructure refuses what the rebuild would.
// table need only be open for reading. Allocates nothing per record.
void TryValueConversions(const HeldTable& table, const RestructurePlan& plan);

}  // namespace engine
