#pragma once

// Keys in a form whose plain byte order is the index order, for sorting and merging with memcmp
// and radix sorting: a character key as it is; a numeric key as its sign class (negative, zero,
// positive), its exponent and its digits, both reversed for a negative number; a date's double
// as an unsigned number in big-endian order. The forms turn back into stored keys exactly, except
// that a numeric key comes back with this engine's digit count in byte 1.

#include <cstddef>
#include <span>

#include "mdx/IndexKey.h"

namespace engine::mdx {

void ToSortKey(IndexKeyType type, std::span<const std::byte> key, std::span<std::byte> sortKey);
void FromSortKey(IndexKeyType type, std::span<const std::byte> sortKey, std::span<std::byte> key);

// The sort form of a number as ParseNumericKey reads it: what ToSortKey makes of its key.
void NumericSortKey(const NumericKeyParts& number, std::span<std::byte, kNumericKeyLength> sortKey);

}  // namespace engine::mdx
