#pragma once

#include <cstdint>
#include <string>

#include "app/FieldChangeRequest.h"
#include "engine/EngineCalls.h"

class TField;
class TTable;

// The repair's two table rebuilds, each one engine restructure of an open table. They work only on
// what they are given and show nothing. Each refuses with EDatabaseError before it changes
// anything, and raises EDBEngineError when the engine fails. The main window's RestructureField
// and AddPrimaryIndex are these.

// Has the engine rebuild table, open for exclusive use, with field's definition changed as
// request says (a zero member keeps what the field has) and every other field as it was; its
// values are carried over by the engine's conversion, or by the one named. The table is closed
// afterwards, also when the rebuild fails; a refusal, or an engine failure before the rebuild,
// leaves it open. Returns how many values the named conversion could not store in its form
// (with kConversionZeroFilledText: a blank, a negative number, a fraction).
std::uint32_t RestructureTableField(TTable& table, TField& field, FieldChangeRequest request,
                                    EngineFieldConversion conversion = kConversionDefault);

// Has the engine add to table, open for exclusive use, a primary, unique, maintained index on
// its first fieldCount fields (1 to 16). The table is open again afterwards, also when the
// engine's rebuild fails; only a failure to reopen it, which is then the failure raised, leaves
// it closed.
void AddTablePrimaryIndex(TTable& table, std::uint16_t fieldCount);

// The same two requests, checked by the engine against table (open, shared or exclusive) as the
// rebuilds would check them, with the same refusals, and not carried out: nothing is written
// and the table stays open. What only the records can tell is not examined.
// With visit, the field change's check also hands it every record as the change would make it
// (AnalyzeRestructureRecords), converted as conversion says.
void CheckTableFieldRestructure(TTable& table, TField& field, FieldChangeRequest request,
                                EngineFieldConversion conversion = kConversionDefault,
                                const RestructuredRecordsVisitor& visit = {});
// The index check gives the name the new tag would take.
std::string CheckTablePrimaryIndex(TTable& table, std::uint16_t fieldCount);
