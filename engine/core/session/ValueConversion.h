#pragma once

#include <cstddef>
#include <functional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

#include "core/session/WordZeroFill.h"
#include "dbf/DbfField.h"

namespace engine {

// A value that does not fit its field's new definition. The message names the value and says why
// ("'123456' is longer than the 5 characters of the field"); the rebuild adds the record and the
// field.
class ValueConversionError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// How the values of one field go from its old definition to its new one when a table is rebuilt.
// Nothing is lost silently: a value either reads back the same in the new field or stops the
// rebuild.
//
//   number (N, F, I, +, O) to text   the shortest text that reads back as the same number:
//                                    " 2134" gives "2134", "-42.00" "-42", "12.50" "12.5",
//                                    "94102.0" "94102", "0.50" "0.5"
//   text to text                     the characters, which must fit the new length (trailing
//                                    spaces are padding, leading ones are kept)
//   date to text, logical to text    YYYYMMDD; T or F
//   text or number to number         parsed; it must fit the new width and decimal places
//   text to date, text to logical    parsed as a date (YYYYMMDD) or a logical (T, F, Y, N, ...)
//
// A number becomes text in its shortest form unless the conversion asks for codes: then a whole
// number from 0 that fits the text field is written with zeros on its left to the field's width
// ("501" in five characters gives "00501"), and any other number as above.
//
// A blank value stays blank. A number field filled with '*' (a value that overflowed it) holds no
// number and stops the rebuild. Pairs of types not listed are refused when the conversion is made;
// a field whose stored form does not change is copied and needs no conversion.
class ValueConversion {
 public:
  // How a number becomes text.
  enum class NumberText {
    kShortest,    // the shortest text that reads back as the same number
    kZeroFilled,  // a whole number from 0 that fits: zeros on its left to the field's width
  };

  // Throws EngineFailure (kNotSupported) when the engine cannot convert between the two kinds.
  ValueConversion(const DbfField& from, const DbfField& to,
                  NumberText numberText = NumberText::kShortest);

  const DbfField& From() const { return from_; }
  const DbfField& To() const { return to_; }

  // Reads the value from oldRecord and stores it in newRecord, both whole records. Throws
  // ValueConversionError when it does not fit. Allocates nothing unless it fails. False when a
  // conversion asked for codes stored the value otherwise (a blank, a negative number, a
  // fraction), true for every other value.
  bool Convert(std::span<const std::byte> oldRecord, std::span<std::byte> newRecord) const;

  // Why TryConvertEach could not convert the value of the record at an index of its run.
  using EachRefusal = std::function<void(std::size_t index, const ValueConversionError& error)>;
  // Convert of each record of a run that follows one another, oldLength bytes apart in
  // oldRecords and newLength apart in newRecords, but those whose flag in refused (one for each)
  // is set. A value that does not fit sets its record's flag and is handed to refuse, and the run
  // goes on. Whether a value was stored otherwise than asked is not told. For a walk of a whole
  // table: the usual value of the change that makes codes is stored with no call per record.
  void TryConvertEach(std::span<const std::byte> oldRecords, std::size_t oldLength,
                      std::span<std::byte> newRecords, std::size_t newLength, bool* refused,
                      const EachRefusal& refuse) const;
  // Whether a field of kind from can be converted to one of kind to.
  static bool Converts(FieldKind from, FieldKind to);

 private:
  // Convert of one record of TryConvertEach's run, at index.
  [[gnu::noinline]] void TryConvert(std::span<const std::byte> oldRecord,
                                    std::span<std::byte> newRecord, std::size_t index,
                                    bool* refused, const EachRefusal& refuse) const;
  // Every number but one that Convert has stored zero-filled already.
  bool ConvertNumberToText(std::span<const std::byte> oldRecord,
                           std::span<std::byte> newRecord) const;

  DbfField from_;
  DbfField to_;
  bool numberToText_ = false;
  bool zeroFilled_ = false;
  // Whether TryConvertEach stores the usual values by wordFill_, where eight bytes can be read.
  bool inWords_ = false;
  WordZeroFill wordFill_;
};

// The shortest text of a decimal number (an optional sign, digits with at most one point, no
// spaces): no plus sign, no sign for zero, no leading zeros but the one before a point, no trailing
// zeros after the point, no point without decimals. Writes it to out, which must hold
// text.size() + 1 characters, and returns its length; 0 when text is not such a number.
std::size_t ShortestNumberText(std::string_view text, char* out);

}  // namespace engine
