#include "StreetTable.h"

#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "dbf/DbfHeader.h"

namespace {

engine::DbfField Field(const char* name, char letter, std::uint16_t length,
                       std::uint8_t decimals = 0) {
  engine::DbfField field;
  field.name = name;
  field.letter = letter;
  field.kind = letter == 'C' ? engine::FieldKind::kCharacter : engine::FieldKind::kNumber;
  field.length = length;
  field.decimals = decimals;
  return field;
}

const char* const kCities[] = {"BOSTON",      "HOLTSVILLE", "SAN FRANCISCO", "AGAWAM",
                               "SPRINGFIELD", "WORCESTER",  "PORTSMOUTH",    "BURLINGTON"};
const char* const kStates[] = {"MA", "NY", "CA", "NH", "VT"};
const char* const kCounties[] = {"SUFFOLK", "SUFFOLK", "SAN FRANCISCO", "HAMPDEN", "MIDDLESEX"};

}  // namespace

StreetTableLayout WriteStreetTable(const std::filesystem::path& file, std::uint32_t records) {
  engine::DbfHeader header;
  header.version = 0x03;
  header.lastUpdate = engine::TodayAsHeaderDate();
  header.recordCount = records;
  header.fields = {Field("ID", 'N', 7),           Field("Zip", 'N', 5),
                   Field("CITY", 'C', 28),        Field("STATE", 'C', 2),
                   Field("COUNTY", 'C', 25),      Field("LATITUDE", 'N', 10, 6),
                   Field("LONGITUDE", 'N', 11, 6)};
  engine::LayOutFields(header);
  const std::vector<std::byte> headerBytes = engine::SerializeDbfHeader(header);

  std::FILE* out = std::fopen(file.c_str(), "wb");
  if (out == nullptr)
    throw std::runtime_error("cannot write " + file.string());
  std::fwrite(headerBytes.data(), 1, headerBytes.size(), out);
  std::vector<char> block;
  block.reserve(1 << 20);
  char record[128];
  for (std::uint32_t i = 0; i < records; ++i) {
    const unsigned zip = (i * 7919u + 501u) % 100000u;
    const int written =
        std::snprintf(record, sizeof record, " %7u%5u%-28s%-2s%-25s%10.6f%11.6f",
                      (i + 1) % 10000000u, zip, kCities[i % 8], kStates[i % 5], kCounties[i % 5],
                      20.0 + (i % 2900) / 100.0, -70.0 - (i % 5000) / 100.0);
    block.insert(block.end(), record, record + written);
    if (block.size() + sizeof record > block.capacity()) {
      std::fwrite(block.data(), 1, block.size(), out);
      block.clear();
    }
  }
  block.push_back(0x1A);
  std::fwrite(block.data(), 1, block.size(), out);
  if (std::fclose(out) != 0)
    throw std::runtime_error("cannot write " + file.string());
  return {header.headerLength, header.recordLength};
}
