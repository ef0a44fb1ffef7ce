#pragma once

#include "core/rebuild/HeldTable.h"
#include "core/rebuild/RestructurePlan.h"
#include "engine/EngineCalls.h"

namespace engine {

// Makes every new record as RebuildTable would for plan, in record order, into one scratch record,
// and writes nothing: the same ValueConversion of each converted field, then the key of each of
// the table's own tags, which the rebuild writes into the new index as it goes. The first value
// that does not fit or cannot be a key stops it with the failure the rebuild gives for that value
// (ValueConversionFailure, KeyValueFailure), so an analysis of the restructure refuses what the
// rebuild would. table need only be open for reading. Allocates nothing per record.
//
// With visit, each record is handed to it as well, a window's records at a time, the old one and
// the new one as made (or none, when a value of it does not fit), and a failure does not stop the
// walk: every record is made and visited, and the first failure, in record order, is raised after
// the last record. Of the new record, only the converted fields are sure to be made.
void TryRebuildValues(const HeldTable& table, const RestructurePlan& plan,
                      const RestructuredRecordsVisitor* visit = nullptr);

}  // namespace engine
