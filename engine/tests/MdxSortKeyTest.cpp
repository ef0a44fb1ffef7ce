/*
 * Checks that a byte comparison of sort keys gives the order of the index. Each case lists keys of
 * one type in rising order; the helper converts every key there and back, then compares the sort
 * keys of neighbours.
 */
#include "mdx/MdxSortKey.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "support/MdxTestSupport.h"

namespace {

using engine::IndexKeyType;
using zipfixtest::Key;

// Sort keys must order as the index does and turn back into the same keys.
void ExpectOrderAndRoundTrip(IndexKeyType type, const std::vector<Key>& ascending) {
  std::vector<Key> sortKeys;
  for (const Key& key : ascending) {
    Key sortKey(key.size());
    engine::mdx::ToSortKey(type, key, sortKey);
    Key back(key.size());
    engine::mdx::FromSortKey(type, sortKey, back);
    EXPECT_EQ(back, key) << engine::IndexKeyText(type, key);
    sortKeys.push_back(sortKey);
  }
  // Neighbours are enough, since memcmp order carries over from pair to pair. The strict less-than
  // also catches two keys that share one sort key.
  for (std::size_t i = 1; i < sortKeys.size(); ++i)
    EXPECT_LT(std::memcmp(sortKeys[i - 1].data(), sortKeys[i].data(), sortKeys[i].size()), 0)
        << engine::IndexKeyText(type, ascending[i - 1]) << " before "
        << engine::IndexKeyText(type, ascending[i]);
}

TEST(MdxSortKey, OrdersAsTheIndexAndTurnsBack) {
  std::vector<Key> numbers;
  for (const char* text : {"-12345678901234567890", "-100", "-21", "-2.5", "-2", "-0.05",
                           "-0.000000000000000001", "0", "0.000000000000000001", "0.05", "1", "2",
                           "2.5", "21", "100", "2134", "94102", "12345678901234567890"})
    numbers.push_back(zipfixtest::NumericKey(text));
  ExpectOrderAndRoundTrip(IndexKeyType::kNumeric, numbers);

  // The blank date must sort before the dated ones.
  std::vector<Key> dates;
  for (const char* text : {"        ", "00010101", "17000301", "19700101", "20260724", "99991231"})
    dates.push_back(zipfixtest::DateKey(text));
  ExpectOrderAndRoundTrip(IndexKeyType::kDate, dates);

  // Byte E4 is above 7F, so it follows A only when bytes compare as unsigned, as memcmp does.
  ExpectOrderAndRoundTrip(IndexKeyType::kCharacter,
                          {zipfixtest::CharacterKey("", 4), zipfixtest::CharacterKey("02134", 4),
                           zipfixtest::CharacterKey("A", 4), zipfixtest::CharacterKey("\xE4", 4)});
}

}  // namespace
