/*
 * Turns the bytes before a table's first record into a DbfHeader and back. Reading goes from
 * ReadDbfHeader, which fetches as many bytes as the header claims, to ParseDbfHeader, which checks
 * version, sizes and lengths before it walks the descriptors and compares their sum with the
 * stored record length. Writing takes two calls: LayOutFields computes offsets and lengths, then
 * SerializeDbfHeader relies on them. The version byte picks the layout in both directions, so it
 * must not change between those two calls.
 */
#include "dbf/DbfHeader.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

#include "dbf/DbfErrors.h"
#include "storage/FileSystem.h"
#include "util/StoredNumbers.h"

namespace engine {

namespace {

// Does no bounds check of its own: callers must have compared the span's size with the layout
// first, as ParseDbfHeader does before it reads beyond the basic header.
std::uint8_t Byte(std::span<const std::byte> bytes, std::size_t at) {
  return std::to_integer<std::uint8_t>(bytes[at]);
}

std::string HexByte(std::uint8_t value) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", static_cast<unsigned>(value));
  return text;
}

// number counts from 1, as a user would: "Field 3 (PRICE)", or just "Field 3" when the name is
// empty.
std::string FieldLabel(std::size_t number, const std::string& name) {
  std::string label = "Field " + std::to_string(number);
  if (!name.empty())
    label += " (" + name + ")";
  return label;
}

bool IsKnownVersion(std::uint8_t version) {
  return version == 0x03 || version == 0x83 || version == 0x8B || IsLevel7Version(version) ||
         IsFoxProVersion(version);
}

// The order of the tests matters: a companion file outranks the version byte, so 0x03 with
// foxProCompanion set gives kFoxPro before bytes 28 and 29 are looked at. What no test claims,
// such as 0x83 without a companion, ends as kDbase3.
TableLevel LevelOf(std::uint8_t version, std::span<const std::byte> bytes, bool foxProCompanion) {
  if (IsFoxProVersion(version) || foxProCompanion)
    return TableLevel::kFoxPro;
  if (IsLevel7Version(version))
    return TableLevel::kDbase7;
  if (version == 0x8B)
    return TableLevel::kDbase4;
  // 0x03 is shared by dBASE III+ and IV/5; only level 4 writes bytes 28 and 29.
  if (version == 0x03 && (Byte(bytes, dbf::header::kProductionIndex) != 0 ||
                          Byte(bytes, dbf::header::kLanguageDriver) != 0))
    return TableLevel::kDbase4;
  return TableLevel::kDbase3;
}

// Asks for the layout before the level, because LevelOf gives kFoxPro to a level 7 version byte
// too when a companion is there; the letters then still follow the descriptor layout.
LetterSet LettersOf(const DbfHeader& header) {
  if (header.HasLevel7Layout())
    return LetterSet::kDbase7;
  return header.level == TableLevel::kFoxPro ? LetterSet::kFoxPro : LetterSet::kDbase;
}

DbfField ParseDescriptor(std::span<const std::byte> descriptor, std::size_t number, bool level7,
                         LetterSet letters, const std::filesystem::path& table) {
  const dbf::DescriptorLayout& layout = dbf::DescriptorLayoutFor(level7);
  DbfField field;
  // A name that fills the whole area has no zero after it, so the area's size must end the loop as
  // well.
  for (std::size_t i = 0; i < layout.nameArea && Byte(descriptor, i) != 0; ++i)
    field.name += static_cast<char>(Byte(descriptor, i));
  // Always throws, so the code after a call can count on the check having passed. It captures the
  // field by reference and thus reports the name as read by then.
  const auto fail = [&](DbfFault fault, const std::string& what) {
    throw DbfFormatError(fault, FieldLabel(number, field.name) + " " + what, table, field.name);
  };
  if (field.name.empty())
    fail(DbfFault::kBadDescriptor, "has no name.");
  for (char c : field.name) {
    // Where char is signed, a byte such as 0xE9 would be negative and count as below 0x20; as
    // unsigned it passes, so names may hold letters outside ASCII.
    const auto code = static_cast<unsigned char>(c);
    if (code < 0x20 || code == 0x7F)
      fail(DbfFault::kBadDescriptor, "has a name with control characters.");
  }
  field.letter = static_cast<char>(Byte(descriptor, layout.type));
  std::uint32_t length = Byte(descriptor, layout.length);
  field.decimals = Byte(descriptor, layout.decimals);
  field.indexFlag = Byte(descriptor, layout.indexFlag) != 0;
  field.nextAutoIncrement = level7 ? LittleEndian32(descriptor, dbf::kLevel7NextAutoIncrement) : 0;

  const auto kind = KindForLetter(field.letter, letters);
  if (!kind) {
    const auto letter = static_cast<unsigned char>(field.letter);
    // A printable letter is shown as it is, any other byte in hex, so that the message stays
    // readable.
    fail(DbfFault::kBadDescriptor,
         letter >= 0x20 && letter < 0x7F
             ? "has the unknown type '" + std::string(1, field.letter) + "'."
             : "has the unknown type " + HexByte(letter) + ".");
  }
  field.kind = *kind;
  // Must come before the length check: a length byte of 44 with a decimals byte of 1 means 44 +
  // 256 = 300 characters, and a length byte of 0 is valid only once the high byte is added.
  if (field.kind == FieldKind::kCharacter && field.decimals != 0) {
    // FoxPro and Clipper keep the high byte of a longer character field in the decimals byte.
    length += 256u * field.decimals;
    field.decimals = 0;
  }
  if (!LengthFitsKind(field.kind, length, field.decimals)) {
    fail(DbfFault::kBadDescriptor,
         "has the impossible length " + std::to_string(length) +
             (field.decimals != 0 ? " with " + std::to_string(field.decimals) + " decimals"
                                  : std::string()) +
             " for its type '" + std::string(1, field.letter) + "'.");
  }
  // Nothing is cut off here: the largest sum is 255 + 256 * 255 = 65535.
  field.length = static_cast<std::uint16_t>(length);
  return field;
}

}  // namespace

// Goes by the version byte and not by level, which can be kFoxPro for the same table.
bool DbfHeader::HasLevel7Layout() const {
  return IsLevel7Version(version);
}

bool IsLevel7Version(std::uint8_t version) {
  return version == 0x04 || version == 0x8C;
}

bool IsFoxProVersion(std::uint8_t version) {
  return version == 0x30 || version == 0x31 || version == 0x32 || version == 0xF5 ||
         version == 0xFB;
}

DbfHeader ParseDbfHeader(std::span<const std::byte> bytes, std::uint64_t fileSize,
                         bool foxProCompanion, const std::filesystem::path& table) {
  const auto fail = [&table](DbfFault fault, const std::string& text) {
    throw DbfFormatError(fault, text, table);
  };
  // Bytes beyond the stated file size are dropped, so the size checks below hold for both the
  // buffer and the file.
  bytes = bytes.first(static_cast<std::size_t>(std::min<std::uint64_t>(bytes.size(), fileSize)));
  if (bytes.size() < dbf::header::kDbaseSize)
    fail(DbfFault::kNotTableFile, "The file is too short to be a table (" +
                                      std::to_string(fileSize) + " bytes, a header needs " +
                                      std::to_string(dbf::header::kDbaseSize) + ").");

  DbfHeader header;
  header.version = Byte(bytes, dbf::header::kVersion);
  // Comes before the layout is chosen, since the version byte decides how large the fixed header
  // and each descriptor are.
  if (!IsKnownVersion(header.version))
    fail(DbfFault::kNotTableFile,
         "The version byte " + HexByte(header.version) +
             " at the start of the file is not that of a dBASE or FoxPro table.");
  const bool level7 = header.HasLevel7Layout();
  const std::size_t fixedSize = dbf::header::SizeFor(level7);
  const std::size_t descriptorSize = dbf::DescriptorLayoutFor(level7).size;
  if (bytes.size() < fixedSize)
    fail(DbfFault::kCutShort, "The file ends inside the table header (" + std::to_string(fileSize) +
                                  " bytes, a level 7 header needs " + std::to_string(fixedSize) +
                                  ").");

  header.level = LevelOf(header.version, bytes, foxProCompanion);
  for (std::size_t i = 0; i < header.lastUpdate.size(); ++i)
    header.lastUpdate[i] = Byte(bytes, dbf::header::kLastUpdate + i);
  header.recordCount = LittleEndian32(bytes, dbf::header::kRecordCount);
  header.headerLength = LittleEndian16(bytes, dbf::header::kHeaderLength);
  header.recordLength = LittleEndian16(bytes, dbf::header::kRecordLength);
  header.productionIndexFlag = Byte(bytes, dbf::header::kProductionIndex);
  header.languageDriver = Byte(bytes, dbf::header::kLanguageDriver);
  if (level7) {
    const std::size_t end = dbf::header::kDriverName + dbf::header::kDriverNameLength;
    for (std::size_t i = dbf::header::kDriverName; i < end && Byte(bytes, i) != 0; ++i)
      header.languageDriverName += static_cast<char>(Byte(bytes, i));
  }
  if (Byte(bytes, dbf::header::kEncrypted) != 0)
    fail(DbfFault::kUnsupported, "The table is encrypted.");

  const std::string headerLengthText =
      "The header length in bytes 8-9 (" + std::to_string(header.headerLength) + ")";
  // The smallest header accepted has one descriptor and the terminator, which is the 1 added here.
  if (header.headerLength < fixedSize + descriptorSize + 1)
    fail(DbfFault::kBadHeader, headerLengthText + " is too small to hold a field definition.");
  if (header.headerLength > fileSize)
    fail(DbfFault::kCutShort, headerLengthText + " is beyond the end of the file (" +
                                  std::to_string(fileSize) + " bytes).");
  // The file is long enough at this point, but the caller may have passed fewer bytes than the
  // header takes; the loop below indexes up to headerLength.
  if (bytes.size() < header.headerLength)
    fail(DbfFault::kCutShort, "The header was cut short.");

  const LetterSet letters = LettersOf(header);
  std::size_t at = fixedSize;
  while (true) {
    // Guards the read of bytes[at] just below, when whole descriptors fill the header to its last
    // byte without a terminator.
    if (at >= header.headerLength)
      fail(DbfFault::kBadHeader,
           "The field definitions are not ended by the byte 0x0D within the header length (" +
               std::to_string(header.headerLength) + ").");
    if (bytes[at] == kDescriptorTerminator)
      break;
    // Tested after the terminator, which needs one byte only and may well stand closer to the end
    // than a whole descriptor.
    if (at + descriptorSize > header.headerLength)
      fail(DbfFault::kBadHeader, "Field " + std::to_string(header.fields.size() + 1) +
                                     " runs past the header length (" +
                                     std::to_string(header.headerLength) +
                                     "): the field definitions are not ended by the byte 0x0D.");
    header.fields.push_back(ParseDescriptor(bytes.subspan(at, descriptorSize),
                                            header.fields.size() + 1, level7, letters, table));
    at += descriptorSize;
  }
  if (header.fields.empty())
    fail(DbfFault::kBadHeader, "The table has no fields.");
  // Empty when the terminator is the header's last byte; at is below headerLength here, so the
  // length cannot go negative.
  const auto trailer = bytes.subspan(at + 1, header.headerLength - (at + 1));
  header.trailer.assign(trailer.begin(), trailer.end());

  // Starts at 1 for the deletion flag: fields of 5 and 8 bytes get offsets 1 and 6 and make a
  // record of 14.
  std::uint64_t recordLength = 1;
  for (DbfField& field : header.fields) {
    if (recordLength + field.length > 0xFFFF)
      fail(DbfFault::kBadHeader, "The fields add up to records longer than 65535 bytes.");
    field.offset = static_cast<std::uint16_t>(recordLength);
    recordLength += field.length;
  }
  if (recordLength != header.recordLength)
    fail(DbfFault::kBadHeader,
         "The record length in bytes 10-11 (" + std::to_string(header.recordLength) +
             ") does not match the fields, which need " + std::to_string(recordLength) + " bytes.");

  // Neither step can go wrong here: headerLength is at most fileSize, and recordLength equals a
  // sum of at least 2. With 1000 bytes, a header of 97 and records of 14, 903 / 14 gives 64 whole
  // records. A count below that is accepted, and so are bytes after the last record.
  const std::uint64_t wholeRecords = (fileSize - header.headerLength) / header.recordLength;
  if (header.recordCount > wholeRecords)
    fail(DbfFault::kCutShort, "The header counts " + std::to_string(header.recordCount) +
                                  " records, but the file holds only " +
                                  std::to_string(wholeRecords) + " whole records.");
  return header;
}

// Reads in two steps, because the header's length is known only from its own first bytes.
DbfHeader ReadDbfHeader(File& file, bool foxProCompanion) {
  const std::uint64_t fileSize = file.Size();
  std::vector<std::byte> bytes(
      static_cast<std::size_t>(std::min<std::uint64_t>(fileSize, dbf::header::kLevel7Size)));
  file.ReadAt(0, bytes);
  if (bytes.size() >= dbf::header::kHeaderLength + 2) {
    const std::uint64_t headerLength = LittleEndian16(bytes, dbf::header::kHeaderLength);
    // A length beyond the file's end is not read for; ParseDbfHeader gets the short buffer and
    // refuses it with a message of its own.
    if (headerLength > bytes.size() && headerLength <= fileSize) {
      const std::size_t known = bytes.size();
      bytes.resize(static_cast<std::size_t>(headerLength));
      file.ReadAt(known, std::span(bytes).subspan(known));
    }
  }
  return ParseDbfHeader(bytes, fileSize, foxProCompanion, file.Path());
}

// Offsets are set as the loop goes, while the two lengths are stored only after both limits have
// held. After a throw the header therefore has new offsets beside its old lengths and must not be
// written.
void LayOutFields(DbfHeader& header) {
  std::uint64_t recordLength = 1;
  for (DbfField& field : header.fields) {
    field.offset = static_cast<std::uint16_t>(recordLength);
    recordLength += field.length;
    // Checked after each addition, so the offset cast in the next round always fits 16 bits.
    if (recordLength > 0xFFFF)
      throw DbfFormatError(DbfFault::kTooLarge,
                           "The fields add up to records longer than 65535 bytes.");
  }
  const bool level7 = header.HasLevel7Layout();
  const std::uint64_t headerLength = dbf::header::SizeFor(level7) +
                                     header.fields.size() * dbf::DescriptorLayoutFor(level7).size +
                                     1 + header.trailer.size();
  if (headerLength > 0xFFFF)
    throw DbfFormatError(DbfFault::kTooLarge, "The table has too many fields for its header.");
  header.recordLength = static_cast<std::uint16_t>(recordLength);
  header.headerLength = static_cast<std::uint16_t>(headerLength);
}

std::vector<std::byte> SerializeDbfHeader(const DbfHeader& header) {
  const bool level7 = header.HasLevel7Layout();
  // The buffer has exactly headerLength zero bytes. A field or trailer byte added since
  // LayOutFields would be written past its end. Bytes not set below stay zero, which also ends a
  // name shorter than its area.
  std::vector<std::byte> bytes(header.headerLength);
  const std::span out(bytes);
  out[dbf::header::kVersion] = static_cast<std::byte>(header.version);
  for (std::size_t i = 0; i < header.lastUpdate.size(); ++i)
    out[dbf::header::kLastUpdate + i] = static_cast<std::byte>(header.lastUpdate[i]);
  PutLittleEndian32(out, dbf::header::kRecordCount, header.recordCount);
  PutLittleEndian16(out, dbf::header::kHeaderLength, header.headerLength);
  PutLittleEndian16(out, dbf::header::kRecordLength, header.recordLength);
  out[dbf::header::kProductionIndex] = static_cast<std::byte>(header.productionIndexFlag);
  out[dbf::header::kLanguageDriver] = static_cast<std::byte>(header.languageDriver);
  if (level7) {
    const std::size_t nameLength =
        std::min(header.languageDriverName.size(), dbf::header::kDriverNameLength);
    for (std::size_t i = 0; i < nameLength; ++i)
      out[dbf::header::kDriverName + i] = static_cast<std::byte>(header.languageDriverName[i]);
  }

  std::size_t at = dbf::header::SizeFor(level7);
  const dbf::DescriptorLayout& layout = dbf::DescriptorLayoutFor(level7);
  for (const DbfField& field : header.fields) {
    const auto descriptor = out.subspan(at, layout.size);
    const std::size_t nameLength = std::min(field.name.size(), layout.longestName);
    for (std::size_t i = 0; i < nameLength; ++i)
      descriptor[i] = static_cast<std::byte>(field.name[i]);
    // A character field longer than 255 keeps its high byte in the decimals byte.
    const bool longText = field.kind == FieldKind::kCharacter && field.length > 255;
    // The reverse of ParseDescriptor: 300 characters are stored as 300 >> 8 = 1 here and 300 &
    // 0xFF = 44 in the length byte.
    const auto decimals = longText ? static_cast<std::uint8_t>(field.length >> 8) : field.decimals;
    descriptor[layout.type] = static_cast<std::byte>(field.letter);
    descriptor[layout.length] = static_cast<std::byte>(field.length & 0xFF);
    descriptor[layout.decimals] = static_cast<std::byte>(decimals);
    descriptor[layout.indexFlag] = static_cast<std::byte>(field.indexFlag ? 1 : 0);
    if (level7)
      PutLittleEndian32(descriptor, dbf::kLevel7NextAutoIncrement, field.nextAutoIncrement);
    at += descriptor.size();
  }
  out[at++] = kDescriptorTerminator;
  std::copy(header.trailer.begin(), header.trailer.end(), out.begin() + static_cast<long>(at));
  return bytes;
}

// June 5, 2024 gives 124, 6, 5: tm_mon counts from 0 and needs the 1 added, tm_mday does not. The
// clamp keeps a year outside 1900 to 2155 at the nearest end instead of letting it wrap.
std::array<std::uint8_t, 3> TodayAsHeaderDate() {
  const std::time_t now = std::time(nullptr);
  // Both calls below fill this local struct, whereas std::localtime returns a pointer to storage
  // that other calls may overwrite.
  std::tm local{};
#ifdef _WIN32
  localtime_s(&local, &now);  // the same, with its arguments the other way round
#else
  localtime_r(&now, &local);
#endif
  // Years since 1900 fit a byte up to 2155.
  return {static_cast<std::uint8_t>(std::clamp(local.tm_year, 0, 255)),
          static_cast<std::uint8_t>(local.tm_mon + 1), static_cast<std::uint8_t>(local.tm_mday)};
}

}  // namespace engine
