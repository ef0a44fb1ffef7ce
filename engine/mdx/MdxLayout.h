#pragma once

// The byte layout of a production index file (.mdx), shared by its reader, writer and updater.
// Every number is little-endian; every pointer in the file is a 512-byte page number, although
// nodes and tag headers take a whole block of several pages.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "common/AsciiText.h"
#include "mdx/MdxErrors.h"
#include "mdx/MdxTag.h"
#include "util/StoredNumbers.h"

namespace engine::mdx {

inline constexpr std::size_t kPageSize = 512;
inline constexpr std::uint32_t kHeaderPages = 4;  // the file header and the tag table
inline constexpr std::size_t kHeaderBytes = kHeaderPages * kPageSize;
inline constexpr std::uint16_t kWrittenBlockPages = 2;  // the block size this engine writes
inline constexpr std::uint16_t kMaxBlockPages = 32;     // the largest block it reads
inline constexpr std::size_t kMaxTags = 47;             // 544 + 47 * 32 fills the header pages
inline constexpr std::size_t kTagNameLength = 10;
inline constexpr std::size_t kExpressionLength = 220;
inline constexpr std::size_t kMaxDepth = 32;  // far beyond any real tree; bounds a corrupt one

// A tag name is stored in upper case, so a lower-case letter has no place in one.
inline bool IsTagNameCharacter(char c) {
  return IsNameCharacter(c) && !IsLowerAscii(c);
}

// File header.
namespace header {
inline constexpr std::size_t kVersion = 0;
inline constexpr std::size_t kCreated = 1;  // YY MM DD, YY = year - 1900
inline constexpr std::size_t kTableName = 4;
inline constexpr std::size_t kTableNameLength = 16;
inline constexpr std::size_t kBlockPages = 20;
inline constexpr std::size_t kBlockBytes = 22;
inline constexpr std::size_t kProduction = 24;
inline constexpr std::size_t kTagSlots = 25;
inline constexpr std::size_t kTagEntryLength = 26;
inline constexpr std::size_t kTagsInUse = 28;
inline constexpr std::size_t kLanguageDriver = 31;
inline constexpr std::size_t kPageCount = 32;
inline constexpr std::size_t kFreeListHead = 36;
inline constexpr std::size_t kFreeBlocks = 40;
inline constexpr std::size_t kUpdated = 44;
inline constexpr std::size_t kMarker529 = 529;  // 0x01; meaning unknown, other writers set it
inline constexpr std::size_t kTagTable = 544;
inline constexpr std::size_t kTagEntrySize = 32;
inline constexpr std::uint8_t kTagSlotCount = 48;
}  // namespace header

// Tag table entry.
namespace entry {
inline constexpr std::size_t kHeaderPage = 0;
inline constexpr std::size_t kName = 4;
inline constexpr std::size_t kKeyFormat = 15;
inline constexpr std::size_t kLessThread = 16;
inline constexpr std::size_t kGreaterThread = 17;
inline constexpr std::size_t kParentThread = 18;
inline constexpr std::size_t kReserved19 = 19;
inline constexpr std::size_t kKeyType = 20;
inline constexpr std::uint8_t kFieldKey = 0x10;
}  // namespace entry

// Tag header.
namespace tag {
inline constexpr std::size_t kRootPage = 0;
inline constexpr std::size_t kPagesUsed = 4;
inline constexpr std::size_t kKeyFormat = 8;
inline constexpr std::size_t kKeyType = 9;
inline constexpr std::size_t kLanguageDriver = 11;
inline constexpr std::size_t kKeyLength = 12;
inline constexpr std::size_t kMaxKeys = 14;
inline constexpr std::size_t kSecondaryType = 16;  // 1 for a date key, else 0
inline constexpr std::size_t kItemLength = 18;
inline constexpr std::size_t kVersion20 = 20;  // 2 in files of real writers
inline constexpr std::size_t kUniqueFlag = 23;
// This engine's mark of a table's primary index in a version 2 file. That format has no way to say
// "primary", so the tag is stored as a unique tag, which other programs read as an ordinary dBASE
// unique tag; without the mark this engine would read it back the same way, and a primary index
// made here would stop refusing repeated keys at the next open. dBASE leaves this reserved byte 0,
// and readers skip it.
inline constexpr std::size_t kPrimaryMark = 22;
inline constexpr std::size_t kExpression = 24;
inline constexpr std::size_t kHasFilter = 245;
inline constexpr std::size_t kHasKeys = 246;
inline constexpr std::size_t kFirstLeaf = 248;
inline constexpr std::size_t kLastLeaf = 252;
inline constexpr std::size_t kDate = 257;
inline constexpr std::size_t kSingleField = 480;
inline constexpr std::size_t kFilter = 762;
inline constexpr std::size_t kBytesRead = kFilter + kExpressionLength;  // fits in one block

inline constexpr std::uint8_t kDescending = 0x08;
inline constexpr std::uint8_t kFieldKey = 0x10;
inline constexpr std::uint8_t kDistinct = 0x20;
inline constexpr std::uint8_t kUnique = 0x40;
inline constexpr std::uint8_t kUniqueByte = 0x01;
inline constexpr std::uint8_t kDistinctByte = 0x21;
inline constexpr std::uint8_t kPrimaryMarkByte = 'P';
}  // namespace tag

// B-tree node: the entry count, a link other writers use and readers ignore, the entries, then 4
// bytes that are 0 in a leaf and the last child's page in an interior node.
namespace node {
inline constexpr std::size_t kCount = 0;
inline constexpr std::size_t kLink = 4;  // in a free block: the next free page
inline constexpr std::size_t kEntries = 8;
inline constexpr std::size_t kTrailer = 4;
}  // namespace node

inline void StoreDate(std::span<std::byte> bytes, std::size_t at, const MdxDate& date) {
  bytes[at] = static_cast<std::byte>(date.year - 1900);
  bytes[at + 1] = static_cast<std::byte>(date.month);
  bytes[at + 2] = static_cast<std::byte>(date.day);
}

// Text stored NUL-terminated or NUL-padded in a field of at most length bytes.
inline std::string LoadText(std::span<const std::byte> bytes, std::size_t at, std::size_t length) {
  const char* text = reinterpret_cast<const char*>(bytes.data() + at);
  return std::string(text, ::strnlen(text, length));
}

inline void StoreText(std::span<std::byte> bytes, std::size_t at, std::string_view text) {
  std::memcpy(bytes.data() + at, text.data(), text.size());
}

// The error for a file whose bytes contradict the layout; detail says what and where.
inline MdxCorruptError Corrupt(const std::filesystem::path& file, std::string_view detail) {
  return MdxCorruptError("The index file " + file.string() + " is damaged: " + std::string(detail));
}

// Whether a block that starts at page lies wholly within the file's pages, after the header.
inline bool IsBlockPage(std::uint32_t page, std::uint16_t blockPages, std::uint32_t pageCount) {
  return page >= kHeaderPages && std::uint64_t{page} + blockPages <= pageCount;
}

// The item length and node capacity a tag of this key length has in blocks of blockBytes.
inline std::uint16_t ItemLengthFor(std::size_t keyLength) {
  return static_cast<std::uint16_t>(4 + (keyLength + 3) / 4 * 4);
}
inline std::uint16_t MaxKeysFor(std::size_t blockBytes, std::size_t itemLength) {
  return static_cast<std::uint16_t>((blockBytes - node::kEntries - node::kTrailer) / itemLength);
}

}  // namespace engine::mdx
