#pragma once

#include <cstdint>
#include <string>

#include "mdx/IndexKey.h"

namespace engine {

// The file version byte of a production index: 2 beside dBASE III+ and IV/5 tables, 3 beside
// level 7 tables.
enum class MdxVersion : std::uint8_t {
  kDbase4 = 2,
  kLevel7 = 3,
};

// A calendar date as the index stores it (creation and update dates).
struct MdxDate {
  int year = 0;
  int month = 0;
  int day = 0;

  static MdxDate Today();
};

// One tag of a production index, as its tag table entry and tag header describe it.
struct MdxTag {
  std::size_t slot = 0;  // position in the tag table, from 0
  std::string name;
  std::string expression;
  std::string filter;        // the FOR condition; empty when the tag has none
  char keyTypeLetter = 'C';  // as the tag records it
  IndexKeyType keyType = IndexKeyType::kCharacter;  // meaningful when supported
  std::uint16_t keyLength = 0;
  std::uint16_t itemLength = 0;  // bytes of one node entry: record or page number, then the key
  std::uint16_t maxKeys = 0;     // entries a node holds at most
  // dBASE IV/5 UNIQUE: the tag holds the first record (lowest record number) of each key, and
  // the table may repeat keys.
  bool unique = false;
  bool distinct = false;  // level 7 DISTINCT: a repeated key is refused
  bool descending = false;
  // The table's primary index, which refuses a repeated key: a distinct tag in a version 3 file;
  // in a version 2 file, which has no way of its own to say it, a unique tag that bears this
  // engine's mark (MdxLayout.h).
  bool primary = false;
  std::uint32_t headerPage = 0;
  std::uint32_t rootPage = 0;
  std::uint32_t firstLeafPage = 0;  // may be 0 in files of other writers
  std::uint32_t lastLeafPage = 0;
  // Why this engine can list and walk the tag but can neither search, check nor maintain it (a
  // key type it does not know, a descending order); empty when it can.
  std::string unsupported;

  // Whether the tag refuses a second record with a key it already holds.
  bool RefusesDuplicates() const { return primary || distinct; }
  // Whether the tag holds no key twice: it refuses repeats, or keeps the first record of each key.
  bool HoldsEachKeyOnce() const { return unique || RefusesDuplicates(); }
  // A dBASE unique tag, which keeps the first record of each key and refuses nothing.
  bool KeepsFirstOfEachKey() const { return unique && !RefusesDuplicates(); }
};

}  // namespace engine
