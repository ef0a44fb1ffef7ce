#include "engine/EngineCalls.h"

#include <algorithm>
#include <cstring>

#include "calls/EngineTesting.h"
#include "calls/FieldDescriptors.h"
#include "core/indexes/IndexBehindMark.h"
#include "core/indexes/TableTags.h"
#include "core/session/EngineSession.h"
#include "core/session/NameResolution.h"
#include "core/session/TableCursor.h"
#include "storage/FileTransaction.h"

namespace engine {

namespace {

TableCursor& OpenCursorOf(EngineSession& session, EngineCursor handle) {
  TableCursor* cursor = session.FindCursor(handle);
  if (cursor == nullptr)
    throw EngineFailure(kInvalidHandle, "The cursor handle does not name an open table.");
  return *cursor;
}

}  // namespace

}  // namespace engine

using engine::EngineFailure;
using engine::EngineSession;

EngineResult SetCursorProperty(EngineCursor cursor, std::uint32_t property, std::uint32_t value) {
  return engine::RunEngineCall([&](EngineSession& session) {
    engine::TableCursor& table = engine::OpenCursorOf(session, cursor);
    if (property != kCursorTranslationMode)
      throw EngineFailure(engine::kInvalidParameter,
                          "The cursor has no property " + std::to_string(property) + ".");
    table.SetTranslationMode(value);
  });
}

EngineResult GetCursorProperties(EngineCursor cursor, CursorProperties& properties) {
  return engine::RunEngineCall([&](EngineSession& session) {
    const engine::TableCursor& table = engine::OpenCursorOf(session, cursor);
    const engine::DbfHeader& header = table.Header();
    std::memset(&properties, 0, sizeof properties);
    const std::string fileName = table.Files().table.filename().string();
    std::memcpy(properties.tableName, fileName.data(),
                std::min(fileName.size(), sizeof properties.tableName - 1));
    properties.tableLevel = static_cast<std::uint16_t>(header.level);
    const std::string_view type = table.TypeName();
    std::memcpy(properties.tableType, type.data(), type.size());
    properties.fieldCount = static_cast<std::uint16_t>(header.fields.size());
    properties.recordSize = header.recordLength;
    properties.translationMode = table.TranslationMode();
    properties.recordCount = header.recordCount;
    properties.readOnly = table.ReadOnly() ? kEngineTrue : 0;
    properties.exclusive = table.Exclusive() ? kEngineTrue : 0;
    properties.languageDriver = header.languageDriver;
    properties.indexCount = static_cast<std::uint16_t>(table.IndexCount());
    properties.hasPrimaryIndex = table.HasPrimaryIndex() ? kEngineTrue : 0;
    properties.versionByte = header.version;
  });
}

EngineResult GetFieldDescriptors(EngineCursor cursor, std::span<FieldDescriptor> descriptors) {
  return engine::RunEngineCall([&](EngineSession& session) {
    const engine::TableCursor& table = engine::OpenCursorOf(session, cursor);
    const auto& fields = table.Fields();
    if (descriptors.size() < fields.size())
      throw EngineFailure(engine::kInvalidParameter,
                          "Room for " + std::to_string(descriptors.size()) +
                              " field descriptors was given, but the table has " +
                              std::to_string(fields.size()) + " fields.");
    for (std::size_t i = 0; i < fields.size(); ++i)
      descriptors[i] = engine::DescribeField(fields[i], static_cast<std::uint16_t>(i + 1));
  });
}

EngineResult GetCursorDatabase(EngineCursor cursor, std::uint32_t objectKind,
                               EngineDatabase& database) {
  return engine::RunEngineCall([&](EngineSession& session) {
    const engine::TableCursor& table = engine::OpenCursorOf(session, cursor);
    if (objectKind != kObjectKindDatabase)
      throw EngineFailure(engine::kInvalidParameter, "A cursor belongs to no object of kind " +
                                                         std::to_string(objectKind) +
                                                         "; the database is kind " +
                                                         std::to_string(kObjectKindDatabase) + ".");
    database = table.Database();
  });
}

EngineResult GetRecordDeleted(EngineCursor cursor, std::uint16_t& deleted) {
  return engine::RunEngineCall([&](EngineSession& session) {
    engine::TableCursor& table = engine::OpenCursorOf(session, cursor);
    deleted = table.Record()[0] == engine::kDeletedRecordFlag ? kEngineTrue : 0;
  });
}

EngineResult GetIndexTagNames(EngineCursor cursor, std::vector<std::string>& names) {
  return engine::RunEngineCall([&](EngineSession& session) {
    const engine::TableCursor& table = engine::OpenCursorOf(session, cursor);
    names.clear();
    if (!table.Files().mdx.has_value())
      return;
    for (const engine::MdxTag& tag :
         engine::ReadProductionIndex(session.Files(), *table.Files().mdx).tags)
      names.push_back(tag.name);
  });
}

EngineResult GetTableRoom(EngineCursor cursor, TableRoom& room) {
  room = {};
  return engine::RunEngineCall([&](EngineSession& session) {
    const engine::TableCursor& table = engine::OpenCursorOf(session, cursor);
    engine::FileSystem& files = session.Files();
    const std::filesystem::path home = engine::CompanionFolder(files, table.Files().table);
    room.folderWritable = files.CanWrite(home);
    room.freeBytes = files.FreeSpace(home);
    // The table file through the cursor's own descriptor: closing a second one of a locked file
    // would drop this process's locks on it.
    room.neededBytes = table.OpenFile()->file->Size();
    if (table.Files().mdx)
      room.neededBytes += files.Open(*table.Files().mdx, engine::OpenMode::kReadOnly)->Size();
  });
}

EngineResult GetPendingTableChange(std::string_view folder, std::string_view tableName,
                                   EnginePendingChange& pending) {
  pending = EnginePendingChange::kNone;
  EngineSession::Instance().Start();
  return engine::RunEngineCall([&](EngineSession& session) {
    const std::filesystem::path folderPath = folder.empty() ? "." : folder;
    const engine::TableFiles files =
        engine::ResolveTableFiles(session.Files(), folderPath, tableName);
    switch (engine::PendingRecovery(session.Files(), folderPath, files.table.filename().string())) {
      case engine::RecoveryOutcome::kRolledForward:
        pending = EnginePendingChange::kFinished;
        return;
      case engine::RecoveryOutcome::kRolledBack:
        pending = EnginePendingChange::kUndone;
        return;
      default:
        break;
    }
    if (files.mdx && engine::IndexMarkerExists(session.Files(), files.table))
      pending = EnginePendingChange::kIndexRebuilt;
  });
}

void CheckEngineResult(EngineResult result) {
  if (result == engine::kResultOk)
    return;
  const EngineSession& session = EngineSession::Instance();
  if (!session.Started())
    throw EDBEngineError::EngineNotStarted(result);
  std::vector<EngineErrorEntry> entries;
  if (session.LastFailureCode() == result)
    entries = session.LastFailureEntries();
  throw EDBEngineError(result, std::string(engine::ResultText(result)), std::move(entries));
}

namespace engine {

void SetRestructureObserver(std::function<void(const RestructureRequestView&)> observer) {
  EngineSession::Instance().SetRestructureObserver(std::move(observer));
}

}  // namespace engine
