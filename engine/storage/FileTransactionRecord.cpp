#include "storage/FileTransactionRecord.h"

#include <array>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>

#include "util/StoredNumbers.h"

namespace engine {

// Layout, every number little-endian:
//   signature "FTXJRNL1" (8 bytes), total length including the checksum (u32),
//   number of replacements, of patches, of removals (u32 each),
//   each replacement: target, temporary;
//   each patch: target, offset (u64), length (u32), old bytes, new bytes;
//   each removal: target;
//   CRC-32 (IEEE) of every byte before it (u32).
// A path is a u32 length and that many bytes of its native form.

namespace {

constexpr std::string_view kSignature = "FTXJRNL1";
constexpr std::size_t kHeaderSize = kSignature.size() + 4 * 4;
constexpr std::size_t kChecksumSize = 4;

constexpr std::array<std::uint32_t, 256> MakeCrcTable() {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t n = 0; n < 256; ++n) {
    std::uint32_t c = n;
    for (int bit = 0; bit < 8; ++bit)
      c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[n] = c;
  }
  return table;
}

std::uint32_t Crc32(std::span<const std::byte> bytes) {
  static constexpr std::array<std::uint32_t, 256> kTable = MakeCrcTable();
  std::uint32_t crc = 0xFFFFFFFFu;
  for (std::byte b : bytes)
    crc = kTable[(crc ^ static_cast<std::uint32_t>(b)) & 0xFF] ^ (crc >> 8);
  return crc ^ 0xFFFFFFFFu;
}

class Writer {
 public:
  void Bytes(std::span<const std::byte> bytes) {
    out_.insert(out_.end(), bytes.begin(), bytes.end());
  }
  void Number(std::uint64_t value, int size) {
    out_.resize(out_.size() + static_cast<std::size_t>(size));
    PutLittleEndian(std::span(out_).last(static_cast<std::size_t>(size)), value);
  }
  void Path(const std::filesystem::path& path) {
    // UTF-8 on every system (on Linux the name's own bytes), so a record reads back the same.
    const std::u8string text = path.u8string();
    Number(text.size(), 4);
    Bytes(std::as_bytes(std::span(text)));
  }
  std::vector<std::byte>& Out() { return out_; }

 private:
  std::vector<std::byte> out_;
};

// Reads from the checked body of a record; every read past the end leaves it failed.
class Reader {
 public:
  explicit Reader(std::span<const std::byte> bytes) : bytes_(bytes) {}

  bool Failed() const { return failed_; }
  bool AtEnd() const { return bytes_.empty(); }

  std::span<const std::byte> Bytes(std::uint64_t size) {
    if (failed_ || size > bytes_.size()) {
      failed_ = true;
      return {};
    }
    std::span<const std::byte> taken = bytes_.first(static_cast<std::size_t>(size));
    bytes_ = bytes_.subspan(static_cast<std::size_t>(size));
    return taken;
  }
  std::uint64_t Number(int size) { return LittleEndian(Bytes(static_cast<std::uint64_t>(size))); }
  std::filesystem::path Path() {
    std::span<const std::byte> text = Bytes(Number(4));
    if (text.empty())
      failed_ = true;
    return std::u8string(reinterpret_cast<const char8_t*>(text.data()), text.size());
  }
  // A count of items that each take at least minimumSize bytes, so a damaged count cannot make
  // the reader reserve more than the record holds.
  std::size_t Count(std::size_t minimumSize) {
    const std::uint64_t count = Number(4);
    if (count > bytes_.size() / minimumSize)
      failed_ = true;
    return failed_ ? 0 : static_cast<std::size_t>(count);
  }

 private:
  std::span<const std::byte> bytes_;
  bool failed_ = false;
};

}  // namespace

std::vector<std::byte> EncodeFileTransactionRecord(const FileTransactionRecord& record) {
  Writer writer;
  writer.Bytes(std::as_bytes(std::span(kSignature)));
  writer.Number(0, 4);  // the total length, filled in below
  writer.Number(record.replacements.size(), 4);
  writer.Number(record.patches.size(), 4);
  writer.Number(record.removals.size(), 4);
  for (const auto& replacement : record.replacements) {
    writer.Path(replacement.target);
    writer.Path(replacement.temporary);
  }
  for (const auto& patch : record.patches) {
    if (patch.newBytes.empty() || patch.newBytes.size() > kMaxPatchSize ||
        patch.oldBytes.size() != patch.newBytes.size())
      throw std::invalid_argument("A patch must replace between 1 and 65536 bytes with as many");
    writer.Path(patch.target);
    writer.Number(patch.offset, 8);
    writer.Number(patch.newBytes.size(), 4);
    writer.Bytes(patch.oldBytes);
    writer.Bytes(patch.newBytes);
  }
  for (const auto& removal : record.removals)
    writer.Path(removal.target);

  std::vector<std::byte>& out = writer.Out();
  const std::uint64_t total = out.size() + kChecksumSize;
  PutLittleEndian32(out, kSignature.size(), static_cast<std::uint32_t>(total));
  writer.Number(Crc32(out), 4);
  return out;
}

std::optional<FileTransactionRecord> DecodeFileTransactionRecord(std::span<const std::byte> bytes) {
  if (bytes.size() < kHeaderSize + kChecksumSize)
    return std::nullopt;
  const std::span<const std::byte> body = bytes.first(bytes.size() - kChecksumSize);
  Reader checksum(bytes.last(kChecksumSize));
  if (checksum.Number(4) != Crc32(body))
    return std::nullopt;

  Reader reader(body);
  if (std::memcmp(reader.Bytes(kSignature.size()).data(), kSignature.data(), kSignature.size()) !=
          0 ||
      reader.Number(4) != bytes.size())
    return std::nullopt;
  FileTransactionRecord record;
  // The smallest entry is a removal: one path of at least one byte.
  constexpr std::size_t kSmallestEntry = 5;
  const std::size_t replacements = reader.Count(kSmallestEntry);
  const std::size_t patches = reader.Count(kSmallestEntry);
  const std::size_t removals = reader.Count(kSmallestEntry);
  for (std::size_t i = 0; i < replacements && !reader.Failed(); ++i) {
    auto& replacement = record.replacements.emplace_back();
    replacement.target = reader.Path();
    replacement.temporary = reader.Path();
  }
  for (std::size_t i = 0; i < patches && !reader.Failed(); ++i) {
    auto& patch = record.patches.emplace_back();
    patch.target = reader.Path();
    patch.offset = reader.Number(8);
    const std::uint64_t length = reader.Number(4);
    if (length == 0 || length > kMaxPatchSize)
      return std::nullopt;
    const auto oldBytes = reader.Bytes(length);
    const auto newBytes = reader.Bytes(length);
    patch.oldBytes.assign(oldBytes.begin(), oldBytes.end());
    patch.newBytes.assign(newBytes.begin(), newBytes.end());
  }
  for (std::size_t i = 0; i < removals && !reader.Failed(); ++i)
    record.removals.push_back({reader.Path()});
  if (reader.Failed() || !reader.AtEnd())
    return std::nullopt;
  return record;
}

}  // namespace engine
