#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "dbf/DbfField.h"

namespace engine {

// The value of a field whose record bytes are text (IsTextStored, and FoxPro's V), without its
// padding: a character value without trailing spaces, a number or date without its spaces,
// "True" or "False" for a logical; empty when blank (a number full of "*" overflowed and is
// blank too). A view of the record or of a constant: it allocates nothing.
std::string_view StoredText(const DbfField& field, std::span<const std::byte> record);

// The value of any field as text: StoredText for text-stored fields; binary numbers in decimal;
// timestamps as "YYYY-MM-DD HH:MM:SS"; empty when blank, and for memo and binary fields, whose
// contents live in other files.
std::string FieldText(const DbfField& field, std::span<const std::byte> record);

// Stores text as the field's value in record, checking it in full before a byte changes:
// character text is cut to the field's length and padded with spaces; a number must be a decimal
// number that fits the field's width and decimal places, and is stored right-aligned with
// exactly those places; a date is YYYYMMDD; a logical T/F/Y/N/True/False; a level 7 long an
// integer; a double a number. Empty text stores a blank value. A text that is not a valid value
// raises DbfValueError; a field this engine does not write (memo, binary, auto-increment,
// timestamp, FoxPro's own kinds) raises DbfUnwritableFieldError "Field '<name>' cannot be
// modified".
// Allocates nothing unless it fails.
void StoreText(const DbfField& field, std::string_view text, std::span<std::byte> record);

}  // namespace engine
