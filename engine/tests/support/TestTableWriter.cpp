/*
 * Collects a table's fields, records and header settings, and lays them out as a file image only
 * when Bytes or WriteTo is called. Add encodes text values and passes them to AddStored, which
 * checks the length and puts the deletion flag in front. HeaderLength and RecordLength supply both
 * the buffer's size and the numbers stored in the header, so a change of layout must be made there
 * and in Bytes together. The free functions move whole files in and out as bytes and copy the
 * dBASE 5 fixture.
 */
#include "support/TestTableWriter.h"

#include <bit>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>

namespace zipfixtest {

namespace {

// Overwrites width bytes of out, which must already be long enough; higher bits of value are
// dropped. A value of 300 with width 2 is stored as 2C 01.
void PutLittle(std::vector<std::byte>& out, std::size_t at, std::uint64_t value, int width) {
  for (int i = 0; i < width; ++i)
    out[at + static_cast<std::size_t>(i)] = static_cast<std::byte>(value >> (8 * i));
}

std::string BigEndian(std::uint64_t value, int width) {
  std::string bytes(static_cast<std::size_t>(width), '\0');
  for (int i = width - 1; i >= 0; --i, value >>= 8)
    bytes[static_cast<std::size_t>(i)] = static_cast<char>(value & 0xFF);
  return bytes;
}

std::string LittleEndian(std::uint64_t value, int width) {
  std::string bytes(static_cast<std::size_t>(width), '\0');
  for (int i = 0; i < width; ++i, value >>= 8)
    bytes[static_cast<std::size_t>(i)] = static_cast<char>(value & 0xFF);
  return bytes;
}

}  // namespace

TestTableWriter::TestTableWriter(std::uint8_t version, std::vector<TestField> fields)
    : version_(version), fields_(std::move(fields)) {
  // Versions 0xF5 and 0xFB are FoxPro too but get no backlink. A later call of Trailer replaces
  // these zeros.
  if (FoxPro() && version_ >= 0x30 && version_ <= 0x32)
    trailer_.assign(263, std::byte{0});
}

TestTableWriter TestTableWriter::Dbase4(std::vector<TestField> fields) {
  TestTableWriter writer(0x03, std::move(fields));
  writer.LanguageDriver(0x1B);
  return writer;
}

bool TestTableWriter::FoxPro() const {
  return version_ == 0x30 || version_ == 0x31 || version_ == 0x32 || version_ == 0xF5 ||
         version_ == 0xFB;
}

// The binary types ignore field.length and give 4 or 8 bytes, so such a field must be declared
// with that length or AddStored rejects the record.
std::string TestTableWriter::Encode(const TestField& field, const std::string& value) const {
  const auto length = static_cast<std::size_t>(field.length);
  switch (field.type) {
    case 'N':
    case 'F':
      // A number too long for its field keeps its leading characters; "12.5" in a field of 6 gets
      // two spaces in front.
      if (value.size() >= length)
        return value.substr(0, length);
      return std::string(length - value.size(), ' ') + value;
    case 'I':
    case '+':
      if (value.empty())
        return std::string(4, '\0');
      if (FoxPro())
        return LittleEndian(static_cast<std::uint32_t>(std::stol(value)), 4);
      // Flipping the sign bit makes the bytes sort like the values: 1 becomes 80 00 00 01 and -1
      // becomes 7F FF FF FF. All zero bytes, the blank above, is also what -2147483648 gives.
      return BigEndian(static_cast<std::uint32_t>(std::stol(value)) ^ 0x80000000u, 4);
    case 'O': {
      if (value.empty())
        return std::string(8, '\0');
      const auto bits = std::bit_cast<std::uint64_t>(std::stod(value));
      // Negative values have all bits inverted, others only gain the sign bit, so the bytes sort
      // in numeric order. 1.0 (3FF0...) is stored as BFF0..., and 0.0 as 80 followed by zeros,
      // distinct from the blank.
      return BigEndian((bits >> 63) != 0 ? ~bits : bits | (1ull << 63), 8);
    }
    // Only FoxPro stores a double under this letter; for other versions the value is stored as
    // text, like the types without a case.
    case 'B':
      if (FoxPro())
        return LittleEndian(std::bit_cast<std::uint64_t>(value.empty() ? 0.0 : std::stod(value)),
                            8);
      break;
    default:
      break;
  }
  std::string stored = value.substr(0, std::min(value.size(), length));
  stored.resize(length, ' ');
  return stored;
}

TestTableWriter& TestTableWriter::Add(std::vector<std::string> values, bool deleted) {
  if (values.size() != fields_.size())
    throw std::invalid_argument("TestTableWriter::Add: one value per field");
  std::string record;
  for (std::size_t i = 0; i < fields_.size(); ++i)
    record += Encode(fields_[i], values[i]);
  return AddStored(record, deleted);
}

TestTableWriter& TestTableWriter::AddStored(const std::string& storedFields, bool deleted) {
  // The extra 1 is the deletion flag, which the caller leaves out. Records of one length matter
  // because the image holds them back to back, with no separators.
  if (storedFields.size() + 1 != RecordLength())
    throw std::invalid_argument("TestTableWriter::AddStored: wrong record length");
  records_.push_back((deleted ? "*" : " ") + storedFields);
  return *this;
}

TestTableWriter& TestTableWriter::ProductionIndexFlag(std::uint8_t flag) {
  productionIndexFlag_ = flag;
  return *this;
}

TestTableWriter& TestTableWriter::LanguageDriver(std::uint8_t driver) {
  languageDriver_ = driver;
  return *this;
}

TestTableWriter& TestTableWriter::LastUpdate(std::uint8_t year, std::uint8_t month,
                                             std::uint8_t day) {
  lastUpdate_[0] = year;
  lastUpdate_[1] = month;
  lastUpdate_[2] = day;
  return *this;
}

TestTableWriter& TestTableWriter::Trailer(std::vector<std::byte> trailer) {
  trailer_ = std::move(trailer);
  return *this;
}

TestTableWriter& TestTableWriter::WithoutEndMarker() {
  endMarker_ = false;
  return *this;
}

std::size_t TestTableWriter::HeaderLength() const {
  // The 1 is the descriptors' terminator. Three fields take 32 + 3 * 32 + 1 = 129 bytes in a dBASE
  // III table, 392 with the Visual FoxPro backlink, and 68 + 3 * 48 + 1 = 213 at level 7.
  return (Level7() ? 68 : 32) + fields_.size() * (Level7() ? 48 : 32) + 1 + trailer_.size();
}

std::size_t TestTableWriter::RecordLength() const {
  std::size_t length = 1;
  for (const TestField& field : fields_)
    length += static_cast<std::size_t>(field.length);
  return length;
}

std::vector<std::byte> TestTableWriter::Bytes() const {
  // The buffer starts as zeros, so header and descriptor bytes not set below stay zero.
  std::vector<std::byte> out(HeaderLength());
  out[0] = static_cast<std::byte>(version_);
  for (int i = 0; i < 3; ++i)
    out[static_cast<std::size_t>(1 + i)] = static_cast<std::byte>(lastUpdate_[i]);
  PutLittle(out, 4, records_.size(), 4);
  PutLittle(out, 8, HeaderLength(), 2);
  PutLittle(out, 10, RecordLength(), 2);
  out[28] = static_cast<std::byte>(productionIndexFlag_);
  out[29] = static_cast<std::byte>(languageDriver_);
  if (Level7())
    std::memcpy(&out[32], "DB437US0", 8);

  std::size_t at = Level7() ? 68 : 32;
  // Field offsets count from the start of the record, where the deletion flag takes byte 0.
  std::size_t offset = 1;
  for (const TestField& field : fields_) {
    // The name is cut one byte short of its slot (11 bytes, or 32 at level 7), so a zero always
    // ends it.
    std::memcpy(&out[at], field.name.data(),
                std::min<std::size_t>(field.name.size(), Level7() ? 31 : 10));
    const auto length = static_cast<unsigned>(field.length);
    // One byte cannot hold a character length above 255, so the high part goes where the decimals
    // would be: 300 is stored as 44 there and 1 in the decimals byte.
    const bool longText = field.type == 'C' && length > 255;
    out[at + (Level7() ? 32 : 11)] = static_cast<std::byte>(field.type);
    out[at + (Level7() ? 33 : 16)] = static_cast<std::byte>(length & 0xFF);
    out[at + (Level7() ? 34 : 17)] =
        static_cast<std::byte>(longText ? length >> 8 : static_cast<unsigned>(field.decimals));
    out[at + (Level7() ? 37 : 31)] = static_cast<std::byte>(field.indexFlag ? 1 : 0);
    // FoxPro descriptors also carry the field's place in the record: fields of 10 and 5 bytes get
    // offsets 1 and 11.
    if (FoxPro())
      PutLittle(out, at + 12, offset, 4);
    offset += length;
    at += Level7() ? 48 : 32;
  }
  // After this step at is the trailer's start, and the trailer fills the header exactly to its
  // end.
  out[at++] = std::byte{0x0D};
  std::copy(trailer_.begin(), trailer_.end(), out.begin() + static_cast<long>(at));

  out.reserve(out.size() + records_.size() * RecordLength() + 1);
  for (const std::string& record : records_) {
    const auto* bytes = reinterpret_cast<const std::byte*>(record.data());
    out.insert(out.end(), bytes, bytes + record.size());
  }
  if (endMarker_)
    out.push_back(std::byte{0x1A});
  return out;
}

void TestTableWriter::WriteTo(const std::filesystem::path& path) const {
  WriteFileBytes(path, Bytes());
}

std::vector<std::byte> ReadFileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  // file_size throws for a missing file, before the read is tried. Binary mode keeps the bytes
  // unchanged on Windows.
  std::vector<std::byte> bytes(std::filesystem::file_size(path));
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!in)
    throw std::runtime_error("cannot read " + path.string());
  return bytes;
}

void WriteFileBytes(const std::filesystem::path& path, std::span<const std::byte> bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  if (!out)
    throw std::runtime_error("cannot write " + path.string());
}

std::string ReadFileText(const std::filesystem::path& path) {
  const std::vector<std::byte> bytes = ReadFileBytes(path);
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

void WriteFileText(const std::filesystem::path& path, std::string_view text) {
  WriteFileBytes(path, Bytes(text));
}

std::vector<std::byte> Bytes(std::string_view text) {
  const auto bytes = std::as_bytes(std::span(text));
  return {bytes.begin(), bytes.end()};
}

namespace {
// The folder is fixed when the tests are compiled: the macro must be a string literal, joined here
// to the rest of the path.
const std::filesystem::path kDbase5Fixture = ZIPFIX_FIXTURES_DIR "/dbase5-testgen";
}

bool Dbase5FixtureAvailable() {
  return std::filesystem::exists(kDbase5Fixture / "TESTGEN.DBF");
}

void CopyDbase5Fixture(const std::filesystem::path& folder) {
  const std::filesystem::path& fixture = kDbase5Fixture;
  for (const char* name : {"TESTGEN.DBF", "TESTGEN.DBT", "TESTGEN.MDX"}) {
    // copy_file throws when the target exists, so folder must not hold these files yet. The copy
    // can inherit a read-only mode from the fixture, hence the added write permission.
    std::filesystem::copy_file(fixture / name, folder / name);
    std::filesystem::permissions(folder / name, std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::add);
  }
}

}  // namespace zipfixtest
