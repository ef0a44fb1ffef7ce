/*
 * Records each restructure request while the engine handles it, and supplies the tables and byte
 * helpers that the tests compare it with. SetUp installs an observer that appends copies to seen_
 * and then runs the test's hook; TearDown removes it. Tables are written into folder_ first and
 * then opened from there by name. The free functions build expected blocks at fixed offsets and
 * compare them with the recorded ones.
 */
#include "RestructureRoutinesFixture.h"

#include <cstring>
#include <span>

#include "calls/EngineTesting.h"
#include "engine/AddressLoan.h"

namespace {

template <typename T>
std::vector<std::byte> CopyBytes(std::span<const T> items) {
  // An empty span gives an empty vector, which is how a test sees that an array was not sent.
  const std::span<const std::byte> bytes = std::as_bytes(items);
  return {bytes.begin(), bytes.end()};
}

}  // namespace

void RestructureRoutinesFixture::SetUp() {
  engine::SetRestructureObserver([this](const engine::RestructureRequestView& request) {
    // The arrays are lent for the call only, so they are copied as bytes here. Copying comes
    // before the hook, so nothing the hook does can alter what was recorded.
    seen_.push_back({BytesOf(request.descriptor), CopyBytes(request.fieldOperations),
                     CopyBytes(request.fieldDescriptors), CopyBytes(request.indexOperations),
                     CopyBytes(request.indexDescriptors)});
    if (whileEngineWorks_)
      whileEngineWorks_();
  });
}

void RestructureRoutinesFixture::TearDown() {
  // The observer captures this fixture, so it must not stay installed after the test.
  engine::SetRestructureObserver({});
}

std::vector<zipfixtest::TestField> RestructureRoutinesFixture::NumberedFields(int count) {
  std::vector<zipfixtest::TestField> fields;
  for (int i = 0; i < count; ++i) {
    // A count of 3 gives F0, C1 and F2.
    if (i % 2 == 0)
      fields.push_back({"F" + std::to_string(i), 'F', 9, 2});
    else
      fields.push_back({"C" + std::to_string(i), 'C', 10});
  }
  return fields;
}

void RestructureRoutinesFixture::WriteNumberedTable(int fieldCount, bool level7,
                                                    const std::string& fileName) {
  std::vector<zipfixtest::TestField> fields = NumberedFields(fieldCount);
  std::vector<std::string> values;
  for (const zipfixtest::TestField& field : fields)
    values.push_back(field.type == 'F' ? "1.25" : "text");
  auto writer = level7 ? zipfixtest::TestTableWriter::Dbase7(std::move(fields))
                       : zipfixtest::TestTableWriter::Dbase4(std::move(fields));
  writer.Add(values).WriteTo(folder_ / fileName);
}

std::unique_ptr<TTable> RestructureRoutinesFixture::Table(const std::string& tableName,
                                                          bool exclusive, bool open) const {
  auto table = std::make_unique<TTable>(nullptr);
  table->SetDatabaseName(folder_.Path().string());
  table->SetTableName(tableName);
  // Exclusive use is set before the table is opened, as the opening depends on it.
  table->SetExclusive(exclusive);
  if (open)
    table->OpenTable();
  return table;
}

std::vector<std::byte> RestructureRoutinesFixture::FileBytes(const std::string& fileName) const {
  return zipfixtest::ReadFileBytes(folder_ / fileName);
}

FieldChangeRequest ZeroRequest() {
  FieldChangeRequest request;
  std::memset(&request, 0, sizeof request);
  return request;
}

std::uint32_t Get32(const std::vector<std::byte>& bytes, std::size_t offset) {
  std::uint32_t value = 0;
  // The lowest byte comes first: 78 56 34 12 reads as 0x12345678. Access through at() throws when
  // the block is too short, for instance empty.
  for (std::size_t i = 0; i < 4; ++i)
    value |= std::to_integer<std::uint32_t>(bytes.at(offset + i)) << (8 * i);
  return value;
}

void Put16(std::vector<std::byte>& bytes, std::size_t offset, std::uint16_t value) {
  bytes.at(offset) = static_cast<std::byte>(value & 0xFF);
  bytes.at(offset + 1) = static_cast<std::byte>(value >> 8);
}

void Put32(std::vector<std::byte>& bytes, std::size_t offset, std::uint32_t value) {
  // Low half first, so 0x12345678 is stored as 78 56 34 12.
  Put16(bytes, offset, static_cast<std::uint16_t>(value & 0xFFFF));
  Put16(bytes, offset + 2, static_cast<std::uint16_t>(value >> 16));
}

void PutText(std::vector<std::byte>& bytes, std::size_t offset, const std::string& text) {
  // The loop runs one step past the text to write its zero: "DBASE" takes six bytes.
  for (std::size_t i = 0; i <= text.size(); ++i)
    bytes.at(offset + i) = static_cast<std::byte>(i < text.size() ? text[i] : '\0');
}

testing::AssertionResult SameBytes(const std::vector<std::byte>& actual,
                                   const std::vector<std::byte>& expected) {
  // Sizes are compared first, so that the loop below cannot index past the shorter block.
  if (actual.size() != expected.size())
    return testing::AssertionFailure()
           << actual.size() << " bytes where " << expected.size() << " were expected";
  for (std::size_t i = 0; i < actual.size(); ++i) {
    if (actual[i] != expected[i])
      return testing::AssertionFailure()
             << "byte " << i << " is " << std::to_integer<int>(actual[i]) << ", expected "
             << std::to_integer<int>(expected[i]);
  }
  return testing::AssertionSuccess();
}

bool StillLent(std::uint32_t reference) {
  // One byte is enough to ask for: an empty result means that the reference no longer resolves.
  return !ResolveAddress(reference, 1).empty();
}
