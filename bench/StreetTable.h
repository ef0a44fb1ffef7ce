#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>

struct StreetTableLayout {
  std::size_t headerLength;
  std::size_t recordLength;
};

// Writes the benchmark's street table: records of an ID N(7,0) numbered from 1 (wider when the
// records outnumber seven digits, so that they stay in order), Zip N(5,0), CITY C(28),
// STATE C(2), COUNTY C(25), LATITUDE N(10,6) and LONGITUDE N(11,6), made up but repeatable,
// written in large blocks with memory that does not grow with the number of records.
StreetTableLayout WriteStreetTable(const std::filesystem::path& file, std::uint32_t records);
