#include "engine/RepeatedKeys.h"

#include <algorithm>
#include <cstring>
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

namespace {

// What the index build gives each tag's sorter (IndexCreation's budget), for the same reason: a
// table of any size is checked in the same memory.
constexpr std::size_t kSortMemory = std::size_t{24} << 20;

}  // namespace

// The key's definition over a record of one field, the record the keys are made from, and the
// sorter with its scratch file.
struct TRepeatedKeys::Sorting {
  Sorting(engine::IndexKeyDefinition keyDefinition, std::uint32_t expectedRecords)
      : key(std::move(keyDefinition)),
        record(1 + key.Fields().front().length, std::byte{' '}),
        scratch(engine::EngineSession::Instance().Files()),
        sorter(key.Type(), key.KeyLength(), kSortMemory, expectedRecords, scratch) {}

  engine::IndexKeyDefinition key;
  std::vector<std::byte> record;  // the deletion flag, then the field
  engine::mdx::ScratchFile scratch;
  engine::mdx::EntrySorter sorter;
};

namespace {

engine::IndexKeyDefinition KeyOfOneField(char typeLetter, std::size_t width) {
  try {
    return engine::IndexKeyDefinition({{"KEY", typeLetter, 1, width}});
  } catch (const engine::MdxUnsupportedError& error) {
    throw EDatabaseError(error.what());
  }
}

}  // namespace

TRepeatedKeys::TRepeatedKeys(char typeLetter, std::size_t width, std::uint32_t expectedRecords)
    : sorting_(std::make_unique<Sorting>(KeyOfOneField(typeLetter, width), expectedRecords)) {}

TRepeatedKeys::~TRepeatedKeys() = default;

void TRepeatedKeys::Add(std::string_view stored, std::uint32_t record) {
  std::vector<std::byte>& fieldRecord = sorting_->record;
  const std::size_t width = fieldRecord.size() - 1;
  const std::size_t length = std::min(stored.size(), width);
  std::memcpy(fieldRecord.data() + 1, stored.data(), length);
  std::fill(fieldRecord.begin() + 1 + static_cast<std::ptrdiff_t>(length), fieldRecord.end(),
            std::byte{' '});
  try {
    sorting_->key.EncodeSortKey(fieldRecord, sorting_->sorter.NextSortKey());
  } catch (const engine::IndexKeyError& error) {
    unkeyableRecord_ = record;
    unkeyableReason_ = error.what();
    throw EConvertError(error.what());
  }
  sorting_->sorter.Commit(record);
}

void TRepeatedKeys::Finish(
    const std::function<void(std::uint32_t first, std::uint32_t record)>& repeat) {
  engine::mdx::EntrySorter& sorter = sorting_->sorter;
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
