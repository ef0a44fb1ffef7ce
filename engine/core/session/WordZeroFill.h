#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "util/ByteMasks.h"

namespace engine {

// The code a number field's usual value makes, stored by the conversion that asks for codes (see
// ValueConversion): digits right-aligned after spaces in a field of at most eight bytes, whose
// stored bytes are the code already, each space a zero (' ' | 0x10 is '0', and a digit has that
// bit). Where the field is wider than the code, the bytes it drops must be spaces or zeros.
// Anything else is left to the conversion's byte-by-byte path, which gives these values the same
// bytes. One test and one store per value, for the paths that run once per record.
class WordZeroFill {
 public:
  // Lengths of at most eight.
  WordZeroFill(std::size_t fieldLength, std::size_t codeLength)
      : field_(LowBytes(kHighBits, static_cast<unsigned>(fieldLength))),
        dropped_(LowBytes(kHighBits, static_cast<unsigned>(Excess(fieldLength, codeLength)))),
        fieldBytes_(LowBytes(~std::uint64_t{0}, static_cast<unsigned>(fieldLength))),
        zeros_(LowBytes(kEveryByte * '0', static_cast<unsigned>(Excess(codeLength, fieldLength)))),
        down_(static_cast<unsigned>(8 * Excess(fieldLength, codeLength))),
        up_(static_cast<unsigned>(8 * Excess(codeLength, fieldLength))),
        codeLength_(codeLength) {}

  // Whether it stored the number whose bytes begin word (the bytes after the field any) as the
  // code at out.
  [[gnu::always_inline]] bool Store(std::uint64_t word, char* out) const {
    const std::uint64_t spaces = BytesEqualTo(word, ' ') & field_;
    const std::uint64_t digits = DigitBytes(word) & field_;
    // Every byte a space or a digit, a digit at least, and no space after the first digit.
    if ((spaces | digits) != field_ || digits == 0 || spaces >= (digits & (~digits + 1)))
      return false;
    if (dropped_ != 0 && ((spaces | BytesEqualTo(word, '0')) & dropped_) != dropped_)
      return false;
    const std::uint64_t code = zeros_ | ((word | kEveryByte * 0x10) & fieldBytes_) >> down_ << up_;
    if (codeLength_ < 4) {
      for (std::size_t i = 0; i < codeLength_; ++i)
        out[i] = static_cast<char>(code >> (8 * i));
      return true;
    }
    // Two stores of four bytes, which overlap unless the code has eight.
    const auto head = static_cast<std::uint32_t>(code);
    const auto tail = static_cast<std::uint32_t>(code >> (8 * (codeLength_ - 4)));
    std::memcpy(out, &head, 4);
    std::memcpy(out + codeLength_ - 4, &tail, 4);
    return true;
  }

 private:
  static std::size_t Excess(std::size_t a, std::size_t b) { return a > b ? a - b : 0; }

  std::uint64_t field_;       // the high bit of each byte of the field
  std::uint64_t dropped_;     // of each byte the code leaves out, the field's first
  std::uint64_t fieldBytes_;  // every bit of the field's bytes
  std::uint64_t zeros_;       // the zeros the code has before the field's bytes
  unsigned down_;             // bits of the bytes the code leaves out
  unsigned up_;               // bits of the zeros before the field's bytes
  std::size_t codeLength_;
};

}  // namespace engine
