#include "engine/RepeatedKeys.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine/EngineErrors.h"

namespace {

// What a set of repeated keys told once its values were added: where the keys stopped coming in
// order, the run of records in which a value was refused as a key (counted from 1, 0 for none),
// and the repeats Finish handed out.
std::string Outcome(TRepeatedKeys& keys, std::uint32_t refusedRun,
                    const std::vector<std::string>& values) {
  std::string outcome = "again before " + std::to_string(keys.AddAgainBefore());
  if (refusedRun != 0)
    return outcome + ", refused in run " + std::to_string(refusedRun);
  // The keys let go of are added again, as the caller does.
  for (std::uint32_t record = 1; record < keys.AddAgainBefore(); ++record)
    keys.Add(values[record - 1], record);
  keys.Finish([&](std::uint32_t first, std::uint32_t record) {
    outcome += ", " + std::to_string(record) + " repeats " + std::to_string(first);
  });
  return outcome + ", key '" + keys.FirstRepeatedKey() + "'";
}

std::string AddedOneByOne(std::size_t width, const std::vector<std::string>& values,
                          std::uint32_t run) {
  TRepeatedKeys keys('N', width, static_cast<std::uint32_t>(values.size()));
  std::uint32_t refusedRun = 0;
  for (std::uint32_t record = 1; record <= values.size() && refusedRun == 0; ++record) {
    try {
      keys.Add(values[record - 1], record);
    } catch (const EConvertError&) {
      refusedRun = (record - 1) / run + 1;
    }
  }
  return Outcome(keys, refusedRun, values);
}

// The values as records of stride bytes, the value at offset, added a run of records at a time.
std::string AddedInRuns(std::size_t width, const std::vector<std::string>& values,
                        std::size_t offset, std::size_t stride, std::uint32_t run) {
  std::vector<std::byte> records(values.size() * stride, std::byte{'7'});
  for (std::size_t i = 0; i < values.size(); ++i)
    std::memcpy(records.data() + i * stride + offset, values[i].data(), width);
  TRepeatedKeys keys('N', width, static_cast<std::uint32_t>(values.size()));
  std::uint32_t refusedRun = 0;
  const auto count = static_cast<std::uint32_t>(values.size());
  for (std::uint32_t first = 0; first < count && refusedRun == 0; first += run) {
    try {
      keys.AddEach(records.data() + first * stride + offset, stride, std::min(run, count - first),
                   first + 1);
    } catch (const EConvertError&) {
      refusedRun = first / run + 1;
    }
  }
  return Outcome(keys, refusedRun, values);
}

// A number field's values: mostly each after the one before, right-aligned, as a numbered table
// holds them, with now and then a value of another kind.
std::vector<std::string> NumberedValues(std::minstd_rand& random, std::size_t width,
                                        std::size_t count) {
  const std::string odd[] = {std::string(width, ' '), "0", "07", "x", "-3", "1.5", "5 ", "00"};
  std::vector<std::string> values;
  std::uint64_t number = random() % 20;
  for (std::size_t i = 0; i < count; ++i) {
    number += random() % 4;
    std::string digits = std::to_string(number);
    if (random() % 8 == 0) {
      digits = odd[random() % std::size(odd)];
    } else if (random() % 16 == 0) {
      digits = std::to_string(random() % (number + 1));  // back, or a repeat
    }
    if (digits.size() > width)
      digits = digits.substr(digits.size() - width);
    const bool leftAligned = random() % 32 == 0;
    values.push_back(leftAligned ? digits + std::string(width - digits.size(), ' ')
                                 : std::string(width - digits.size(), ' ') + digits);
  }
  return values;
}

// Values added a run at a time tell what the same values added one by one tell: the order they
// came in, the repeats, the value that cannot be a key, for fields a word holds and wider ones,
// with records a word apart and further.
TEST(RepeatedKeys, AddedARunAtATimeAsOneByOne) {
  struct Layout {
    std::size_t width;
    std::size_t offset;
    std::size_t stride;
    std::uint32_t run;
  };
  const Layout layouts[] = {{4, 1, 10, 7}, {7, 1, 89, 1000}, {8, 0, 8, 5},
                            {3, 5, 8, 3},  {9, 1, 12, 6},    {1, 1, 8, 4}};
  std::minstd_rand random(20261218);
  for (const Layout& layout : layouts) {
    for (int sequence = 0; sequence < 300; ++sequence) {
      const std::vector<std::string> values = NumberedValues(random, layout.width, 24);
      const std::string oneByOne = AddedOneByOne(layout.width, values, layout.run);
      const std::string inRuns =
          AddedInRuns(layout.width, values, layout.offset, layout.stride, layout.run);
      ASSERT_EQ(inRuns, oneByOne) << [&] {
        std::string shown = "width " + std::to_string(layout.width) + ":";
        for (const std::string& value : values)
          shown += " '" + value + "'";
        return shown;
      }();
    }
  }
}

}  // namespace
