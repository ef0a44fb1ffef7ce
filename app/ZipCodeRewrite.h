#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

#include "engine/EngineErrors.h"

class TField;
class TTable;

// The repair's rewrite pass over an open table whose Zip field has just become five-character
// text. Every record, in stored order, gets its Zip value again as the code padded on the left
// with zeros ("%.5d" of the integer the field reads as), posted at once, record by record; a
// record that holds that code already is left as it is, since posting it would write the same
// bytes.
//
// The pass stops at the first record it cannot rewrite, before writing anything to that record:
// a value that does not read as an integer (EConvertError from ReadAsInteger), a code longer
// than the field (EConvertError naming the value and the record, counted from 1, and whether the
// record is a deleted one), or an engine failure. The records before it stay rewritten; the edit
// left pending on the record it stopped at is dropped by the table's close. Nothing is allocated
// per record.
//
// recordsDone, when given, is told the count of records rewritten after every
// kRewriteProgressRecords of them.
inline constexpr std::uint32_t kRewriteProgressRecords = 65536;
void RewriteZipCodes(TTable& table, TField& zip,
                     const std::function<void(std::uint32_t)>& recordsDone = {});

// The pass's refusal of a value whose code is longer than the field (a negative one).
EConvertError LongZipCodeError(std::int32_t value, std::uint32_t record, bool deleted);

// The code of a Zip value exactly as "%.5d" prints it: at least five digits, zeros on the left,
// and a minus sign before a negative value's digits. Written into code, which the result views.
inline constexpr std::size_t kZipCodeCapacity = 11;  // "-2147483648"
std::string_view FormatZipCode(std::int32_t value, std::array<char, kZipCodeCapacity>& code);
