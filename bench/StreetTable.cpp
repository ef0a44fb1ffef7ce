#include "StreetTable.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iterator>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

// The table is laid out here byte by byte rather than by the engine: the benchmarks see only the
// engine's public interface, and a table the engine did not write is the fairer test of it.

namespace {

struct StreetField {
  const char* name;
  char type;
  std::uint8_t length;
  std::uint8_t decimals;
};

constexpr StreetField kFields[] = {{"ID", 'N', 7, 0},        {"Zip", 'N', 5, 0},
                                   {"CITY", 'C', 28, 0},     {"STATE", 'C', 2, 0},
                                   {"COUNTY", 'C', 25, 0},   {"LATITUDE", 'N', 10, 6},
                                   {"LONGITUDE", 'N', 11, 6}};

// A dBASE III+ table: a 32-byte header, a 32-byte descriptor per field and the terminator byte.
constexpr std::size_t kHeaderLength = 32 + std::size(kFields) * 32 + 1;

// The ID's digits: seven, or as many as the last record's number needs, so that the records are
// numbered in order (the primary index then streams its keys) however many there are.
std::uint8_t IdWidth(std::uint32_t records) {
  return static_cast<std::uint8_t>(std::max<std::size_t>(7, std::to_string(records).size()));
}

std::size_t RecordLength(std::uint32_t records) {
  std::size_t length = 1;  // the deletion flag
  for (const StreetField& field : kFields)
    length += field.length;
  return length - kFields[0].length + IdWidth(records);
}
constexpr std::size_t kBlockBytes = std::size_t{1} << 20;

const char* const kCities[] = {"BOSTON",      "HOLTSVILLE", "SAN FRANCISCO", "AGAWAM",
                               "SPRINGFIELD", "WORCESTER",  "PORTSMOUTH",    "BURLINGTON"};
const char* const kStates[] = {"MA", "NY", "CA", "NH", "VT"};
const char* const kCounties[] = {"SUFFOLK", "SUFFOLK", "SAN FRANCISCO", "HAMPDEN", "MIDDLESEX"};

void PutLittle(std::span<char> bytes, std::size_t at, std::uint32_t value, std::size_t width) {
  for (std::size_t i = 0; i < width; ++i)
    bytes[at + i] = static_cast<char>(value >> (8 * i) & 0xFF);
}

std::array<char, kHeaderLength> HeaderBytes(std::uint32_t records) {
  std::array<char, kHeaderLength> header{};
  header[0] = 0x03;  // dBASE III+, no memo
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  header[1] = static_cast<char>(std::clamp(local.tm_year, 0, 255));
  header[2] = static_cast<char>(local.tm_mon + 1);
  header[3] = static_cast<char>(local.tm_mday);
  PutLittle(header, 4, records, 4);
  PutLittle(header, 8, kHeaderLength, 2);
  PutLittle(header, 10, static_cast<std::uint32_t>(RecordLength(records)), 2);
  std::size_t at = 32;
  for (const StreetField& field : kFields) {
    std::memcpy(&header[at], field.name, std::strlen(field.name));
    header[at + 11] = field.type;
    header[at + 16] = static_cast<char>(&field == &kFields[0] ? IdWidth(records) : field.length);
    header[at + 17] = static_cast<char>(field.decimals);
    at += 32;
  }
  header[at] = 0x0D;
  return header;
}

// Writes a file in whole blocks of kBlockBytes, the last one as far as it is filled.
class BlockWriter {
 public:
  explicit BlockWriter(const std::filesystem::path& file)
      : file_(file), out_(std::fopen(file.c_str(), "wb")), block_(kBlockBytes) {
    if (out_ == nullptr)
      Fail();
  }
  ~BlockWriter() {
    if (out_ != nullptr)
      std::fclose(out_);
  }
  BlockWriter(const BlockWriter&) = delete;
  BlockWriter& operator=(const BlockWriter&) = delete;

  void Append(const char* bytes, std::size_t size) {
    while (size > 0) {
      const std::size_t part = std::min(size, block_.size() - used_);
      std::memcpy(block_.data() + used_, bytes, part);
      used_ += part;
      bytes += part;
      size -= part;
      if (used_ == block_.size())
        Flush();
    }
  }

  void Close() {
    Flush();
    if (std::fclose(std::exchange(out_, nullptr)) != 0)
      Fail();
  }

 private:
  void Flush() {
    if (std::fwrite(block_.data(), 1, used_, out_) != used_)
      Fail();
    used_ = 0;
  }
  [[noreturn]] void Fail() const { throw std::runtime_error("cannot write " + file_.string()); }

  std::filesystem::path file_;
  std::FILE* out_;
  std::vector<char> block_;
  std::size_t used_ = 0;
};

}  // namespace

StreetTableLayout WriteStreetTable(const std::filesystem::path& file, std::uint32_t records) {
  BlockWriter out(file);
  const std::array<char, kHeaderLength> header = HeaderBytes(records);
  out.Append(header.data(), header.size());
  const int idWidth = IdWidth(records);
  char record[128];
  for (std::uint32_t i = 0; i < records; ++i) {
    const unsigned zip = (i * 7919u + 501u) % 100000u;
    const int written =
        std::snprintf(record, sizeof record, " %*u%5u%-28s%-2s%-25s%10.6f%11.6f", idWidth, i + 1,
                      zip, kCities[i % 8], kStates[i % 5], kCounties[i % 5],
                      20.0 + (i % 2900) / 100.0, -70.0 - (i % 5000) / 100.0);
    out.Append(record, static_cast<std::size_t>(written));
  }
  const char endOfFile = 0x1A;
  out.Append(&endOfFile, 1);
  out.Close();
  return {kHeaderLength, RecordLength(records)};
}
