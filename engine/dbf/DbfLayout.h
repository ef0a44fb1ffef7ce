#pragma once

// The byte layout of a table file (.dbf): a fixed header, one descriptor per field ended by a
// terminator byte, then the records, each led by its deletion flag. Every number is
// little-endian. dBASE III+ and IV/5 tables share one layout; level 7 tables have a longer
// header, holding the language driver's name, and longer descriptors, holding 32-byte names.

#include <cstddef>
#include <cstdint>

namespace engine {

inline constexpr std::byte kDescriptorTerminator{0x0D};
inline constexpr std::byte kEndOfFileMarker{0x1A};
inline constexpr std::byte kActiveRecordFlag{' '};
inline constexpr std::byte kDeletedRecordFlag{'*'};

namespace dbf {

// Fixed header.
namespace header {
inline constexpr std::size_t kVersion = 0;
inline constexpr std::size_t kLastUpdate = 1;  // YY MM DD, YY = year - 1900
inline constexpr std::size_t kLastUpdateLength = 3;
inline constexpr std::size_t kRecordCount = 4;    // 4 bytes
inline constexpr std::size_t kHeaderLength = 8;   // 2 bytes: the offset of the first record
inline constexpr std::size_t kRecordLength = 10;  // 2 bytes, deletion flag included
inline constexpr std::size_t kEncrypted = 15;
inline constexpr std::size_t kProductionIndex = 28;  // FoxPro's table flags
inline constexpr std::size_t kLanguageDriver = 29;
inline constexpr std::size_t kDriverName = 32;  // level 7 only
inline constexpr std::size_t kDriverNameLength = 32;
inline constexpr std::size_t kDbaseSize = 32;
inline constexpr std::size_t kLevel7Size = 68;

inline constexpr std::size_t SizeFor(bool level7) {
  return level7 ? kLevel7Size : kDbaseSize;
}
}  // namespace header

// Field descriptor: where its members lie in each layout. The name is NUL-padded.
struct DescriptorLayout {
  std::size_t size;
  std::size_t nameArea;     // the bytes a name is read from
  std::size_t longestName;  // the bytes a name is written to
  std::size_t type;
  std::size_t length;
  std::size_t decimals;  // a character field's high length byte, in FoxPro and Clipper
  std::size_t indexFlag;
};

// dBASE keeps byte 10 of the name zero.
inline constexpr DescriptorLayout kDbaseDescriptor{32, 11, 10, 11, 16, 17, 31};
inline constexpr DescriptorLayout kLevel7Descriptor{48, 32, 32, 32, 33, 34, 37};
inline constexpr std::size_t kLevel7NextAutoIncrement = 40;  // 4 bytes

inline constexpr const DescriptorLayout& DescriptorLayoutFor(bool level7) {
  return level7 ? kLevel7Descriptor : kDbaseDescriptor;
}

}  // namespace dbf

}  // namespace engine
