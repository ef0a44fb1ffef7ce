#include "engine/RepeatedKeys.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <optional>
#include <vector>

#include "calls/CursorCalls.h"
#include "core/indexes/DeletionFlags.h"
#include "core/indexes/KeyValueFailure.h"
#include "core/session/EngineSession.h"
#include "core/session/IndexFailures.h"
#include "core/session/TableCursor.h"
#include "engine/EngineCalls.h"
#include "engine/EngineErrors.h"
#include "engine/Table.h"
#include "mdx/IndexKeyDefinition.h"
#include "mdx/MdxEntrySorter.h"
#include "mdx/MdxErrors.h"
#include "mdx/MdxSortKey.h"
#include "util/ByteMasks.h"
#include "util/StoredNumbers.h"

namespace {

// What the index build gives each tag's sorter (IndexCreation's budget), for the same reason: a
// table of any size is checked in the same memory.
constexpr std::size_t kSortMemory = std::size_t{24} << 20;

}  // namespace

// The key's definition over a record of one field, the records the keys are made from, and,
// from the first key out of order on, the sorter with its scratch file.
struct TRepeatedKeys::Sorting {
  Sorting(engine::IndexKeyDefinition keyDefinition, std::uint32_t expectedRecords)
      : key(std::move(keyDefinition)),
        expected(expectedRecords),
        record(1 + key.Fields().front().length, std::byte{' '}),
        previousRecord(record.size(), std::byte{' '}),
        sortKey(key.KeyLength()),
        previousSortKey(key.KeyLength()) {}

  // Whether the key of record comes after the previous one, which record then becomes. Raises
  // IndexKeyError when it cannot be a key.
  bool ComesInOrder();
  void StartSorter() {
    scratch.emplace(engine::EngineSession::Instance().Files());
    sorter.emplace(key.Type(), key.KeyLength(), kSortMemory, expected, *scratch);
  }

  engine::IndexKeyDefinition key;
  std::uint32_t expected;
  std::vector<std::byte> record;  // the deletion flag, then the field
  // While the keys come in order: the one before, its value and its sort key when it was made.
  std::vector<std::byte> previousRecord;
  std::vector<std::byte> sortKey;
  std::vector<std::byte> previousSortKey;
  bool havePrevious = false;
  bool previousPlain = false;
  bool previousEncoded = false;
  std::optional<engine::mdx::ScratchFile> scratch;
  std::optional<engine::mdx::EntrySorter> sorter;
};

namespace {

engine::IndexKeyDefinition KeyOfOneField(char typeLetter, std::size_t width) {
  try {
    return engine::IndexKeyDefinition({{"KEY", typeLetter, 1, width}});
  } catch (const engine::MdxUnsupportedError& error) {
    throw EDatabaseError(error.what());
  }
}

// Whether a number field's value is a whole number without a sign or a leading zero, right
// aligned: the usual value of a numbered field. Two such values of one field are in the numeric
// order of the index exactly as their bytes are, so they are compared without making their keys.
bool PlainWholeNumber(std::span<const std::byte> value) {
  std::size_t at = 0;
  while (at < value.size() && value[at] == std::byte{' '})
    ++at;
  if (at == value.size())
    return false;
  if (value[at] == std::byte{'0'})
    return at + 1 == value.size();
  for (; at < value.size(); ++at) {
    if (static_cast<unsigned>(static_cast<unsigned char>(value[at]) - '0') > 9)
      return false;
  }
  return true;
}

// Whether value, of previous's width, is a whole number as PlainWholeNumber takes it whose bytes
// come after previous's, itself one; if so, previous becomes value. One pass over the bytes, and
// only those from the first that differs are looked at twice and copied: this runs once per record.
bool TakePlainWholeNumberAfter(std::span<std::byte> previous, std::span<const std::byte> value) {
  const std::size_t width = value.size();
  std::size_t differs = 0;
  while (differs < width && previous[differs] == value[differs])
    ++differs;
  if (differs == width)
    return false;
  // The bytes before are previous's: its padding, then its first digits. A value's first digit
  // (where previous has padding) is not a zero, and its digits after the first that differs may
  // be any.
  const auto at = static_cast<unsigned char>(value[differs]);
  const auto before = static_cast<unsigned char>(previous[differs]);
  if (at > '9' || (before == ' ' ? at < '1' : at <= before))
    return false;
  for (std::size_t i = differs + 1; i < width; ++i) {
    if (static_cast<unsigned>(static_cast<unsigned char>(value[i]) - '0') > 9)
      return false;
  }
  for (std::size_t i = differs; i < width; ++i)
    previous[i] = value[i];
  return true;
}

// TakePlainWholeNumberAfter of a field of at most eight bytes, each value read as one word (the
// bytes after the field any) and the previous one held as one: the same test and the same result.
class PlainWholeNumberWords {
 public:
  explicit PlainWholeNumberWords(unsigned width)
      : field_(engine::LowBytes(~std::uint64_t{0}, width)),
        high_(engine::LowBytes(engine::kHighBits, width)) {}

  [[gnu::always_inline]] bool TakeAfter(std::uint64_t& previous, std::uint64_t value) const {
    value &= field_;
    const std::uint64_t differ = previous ^ value;
    if (differ == 0)
      return false;
    const auto shift = static_cast<unsigned>(std::countr_zero(differ)) / 8 * 8;
    const auto at = static_cast<unsigned char>(value >> shift);
    const auto before = static_cast<unsigned char>(previous >> shift);
    if (at > '9' || (before == ' ' ? at < '1' : at <= before))
      return false;
    // Every byte after the first that differs a digit.
    const std::uint64_t after = shift == 56 ? 0 : high_ & (~std::uint64_t{0} << (shift + 8));
    if ((engine::DigitBytes(value) & after) != after)
      return false;
    previous = value;
    return true;
  }

 private:
  std::uint64_t field_;  // every bit of the field's bytes
  std::uint64_t high_;   // the high bit of each
};

}  // namespace

bool TRepeatedKeys::Sorting::ComesInOrder() {
  // A plain number after a plain number is compared byte for byte; any other value is made into
  // its key, which also refuses it when it cannot be one.
  const auto value = std::span<const std::byte>(record).subspan(1);
  const bool plain = key.Type() == engine::IndexKeyType::kNumeric && PlainWholeNumber(value);
  bool inOrder = true;
  if (plain && (previousPlain || !havePrevious)) {
    if (havePrevious)
      inOrder =
          engine::mdx::CompareBytes(previousRecord.data() + 1, value.data(), value.size()) < 0;
    previousEncoded = false;
  } else {
    key.EncodeSortKey(record, sortKey);
    if (havePrevious) {
      if (!previousEncoded)
        key.EncodeSortKey(previousRecord, previousSortKey);
      inOrder =
          engine::mdx::CompareBytes(previousSortKey.data(), sortKey.data(), sortKey.size()) < 0;
    }
    std::swap(sortKey, previousSortKey);
    previousEncoded = true;
  }
  std::swap(record, previousRecord);
  havePrevious = true;
  previousPlain = plain;
  return inOrder;
}

TRepeatedKeys::TRepeatedKeys(char typeLetter, std::size_t width, std::uint32_t expectedRecords)
    : sorting_(std::make_unique<Sorting>(KeyOfOneField(typeLetter, width), expectedRecords)) {}

TRepeatedKeys::~TRepeatedKeys() = default;

void TRepeatedKeys::Add(std::string_view stored, std::uint32_t record) {
  Sorting& sorting = *sorting_;
  std::vector<std::byte>& fieldRecord = sorting.record;
  const std::size_t width = fieldRecord.size() - 1;
  // The usual value, a plain number after a plain number and in order, is only compared and kept:
  // this runs once per record.
  const auto value = std::as_bytes(std::span(stored));
  if (!sorting.sorter && sorting.previousPlain && value.size() == width &&
      sorting.key.Type() == engine::IndexKeyType::kNumeric &&
      TakePlainWholeNumberAfter(std::span(sorting.previousRecord).subspan(1), value)) {
    sorting.previousEncoded = false;
    return;
  }
  const std::size_t length = std::min(stored.size(), width);
  std::memcpy(fieldRecord.data() + 1, stored.data(), length);
  std::fill(fieldRecord.begin() + 1 + static_cast<std::ptrdiff_t>(length), fieldRecord.end(),
            std::byte{' '});
  try {
    if (!sorting.sorter) {
      if (sorting.ComesInOrder())
        return;
      // ComesInOrder took the record as the previous one.
      std::swap(sorting.record, sorting.previousRecord);
      sorting.StartSorter();
      addAgainBefore_ = record;
    }
    sorting.key.EncodeSortKey(sorting.record, sorting.sorter->NextSortKey());
  } catch (const engine::IndexKeyError& error) {
    unkeyableRecord_ = record;
    unkeyableReason_ = error.what();
    throw EConvertError(error.what());
  }
  sorting.sorter->Commit(record);
}

void TRepeatedKeys::AddEach(const std::byte* values, std::size_t stride, std::uint32_t count,
                            std::uint32_t firstRecord) {
  Sorting& sorting = *sorting_;
  const auto width = static_cast<unsigned>(sorting.record.size() - 1);
  // A value is read as one word where eight bytes can be read: the next value is at least eight
  // bytes on.
  const bool inWords =
      width <= 8 && stride >= 8 && sorting.key.Type() == engine::IndexKeyType::kNumeric;
  const std::uint32_t wordValues = inWords && count > 0 ? count - 1 : 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    // Add's usual value, a run of them at a time; Add takes the one that ends the run.
    if (i < wordValues && !sorting.sorter && sorting.previousPlain) {
      const PlainWholeNumberWords words(width);
      std::byte* const previousBytes = sorting.previousRecord.data() + 1;
      std::uint64_t previous = engine::LittleEndian(std::span(previousBytes, width));
      const std::uint32_t first = i;
      while (i < wordValues &&
             words.TakeAfter(previous, engine::EightBytesAt(values + std::size_t{i} * stride)))
        ++i;
      if (i != first) {
        for (unsigned b = 0; b < width; ++b)
          previousBytes[b] = static_cast<std::byte>(previous >> (8 * b));
        sorting.previousEncoded = false;
      }
    }
    Add({reinterpret_cast<const char*>(values + std::size_t{i} * stride), width}, firstRecord + i);
  }
}

void TRepeatedKeys::Finish(
    const std::function<void(std::uint32_t first, std::uint32_t record)>& repeat) {
  if (!sorting_->sorter)
    return;  // every key came after the one before it
  engine::mdx::EntrySorter& sorter = *sorting_->sorter;
  try {
    sorter.Finish();
    std::uint32_t first = 0;
    bool repeated = false;
    engine::mdx::EntrySorter::SortedEntry entry;
    while (sorter.Next(entry)) {
      if (!entry.sameKey) {
        first = entry.record;
        continue;
      }
      if (!repeated) {
        repeated = true;
        firstRepeatFirst_ = first;
        firstRepeatRecord_ = entry.record;
        std::vector<std::byte> key(entry.sortKey.size());
        engine::mdx::FromSortKey(sorting_->key.Type(), entry.sortKey, key);
        firstRepeatedKey_ = engine::IndexKeyText(sorting_->key.Type(), key);
      }
      repeat(first, entry.record);
    }
  } catch (const engine::FileError& error) {
    throw EDatabaseError(error.what());
  }
}

namespace {

// The cursor of table, which the engine's failures are told against.
engine::TableCursor& CursorOf(const TTable& table) {
  engine::TableCursor* cursor = engine::CursorObject(table.CursorHandle());
  if (cursor == nullptr)
    throw engine::EngineFailure(engine::kInvalidHandle,
                                "The cursor handle does not name an open table.");
  return *cursor;
}

}  // namespace

void TRepeatedKeys::RefuseUnkeyableValue(const std::string& tagName, const std::string& fieldName,
                                         const TTable& table) const {
  if (unkeyableRecord_ == 0)
    return;
  CheckEngineResult(engine::RunEngineCall([&](engine::EngineSession&) {
    engine::TableCursor& cursor = CursorOf(table);
    const engine::DeletionFlags deletion(*cursor.OpenFile()->file, cursor.Header());
    throw engine::KeyValueFailure(cursor.Files().table, unkeyableRecord_,
                                  deletion.IsDeleted(unkeyableRecord_), fieldName, tagName,
                                  unkeyableReason_);
  }));
}

void TRepeatedKeys::RefuseFirstRepeat(const std::string& tagName, const TTable& table) const {
  if (firstRepeatRecord_ == 0)
    return;
  CheckEngineResult(engine::RunEngineCall([&](engine::EngineSession&) {
    engine::TableCursor& cursor = CursorOf(table);
    const engine::DeletionFlags deletion(*cursor.OpenFile()->file, cursor.Header());
    engine::TranslatingIndexFailures(cursor.Files().table, &deletion, [&] {
      throw engine::DuplicateKeyError(tagName, firstRepeatedKey_, firstRepeatFirst_,
                                      firstRepeatRecord_);
    });
  }));
}
