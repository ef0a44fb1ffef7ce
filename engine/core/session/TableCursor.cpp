#include "core/session/TableCursor.h"

#include <algorithm>

#include "core/indexes/ProductionIndexUpkeep.h"
#include "core/rebuild/IndexCreation.h"
#include "core/session/EngineFailure.h"
#include "core/session/EngineResultCodes.h"
#include "core/session/OpenTableFile.h"
#include "dbf/DbfLayout.h"

namespace engine {

namespace {

bool IsFoxPro(const DbfHeader& header) {
  return header.level == TableLevel::kFoxPro;
}

}  // namespace

TableCursor::TableCursor(FileSystem& fileSystem, std::shared_ptr<OpenTableFile> file,
                         EngineDatabase database, TableFiles files, bool exclusive)
    : database_(database),
      files_(std::move(files)),
      exclusive_(exclusive),
      file_(std::move(file)),
      header_(ReadDbfHeader(*file_->file, files_.HasFoxProCompanion())),
      window_(*file_->file, header_.headerLength, header_.recordLength, header_.recordCount),
      editBuffer_(header_.recordLength) {
  if (file_->readOnly) {
    changeRefusal_ = {kTableReadOnly,
                      "The table file cannot be written, so it is open for reading only."};
  } else if (IsFoxPro(header_)) {
    changeRefusal_ = {kNotSupported,
                      "FoxPro tables are open for reading only: this engine cannot keep their "
                      "structural index (.cdx) up to date."};
  } else {
    AttachIndexes(fileSystem);
  }
  if (!indexes_)
    CountTags(fileSystem);
}

TableCursor::~TableCursor() = default;

void TableCursor::AttachIndexes(FileSystem& fileSystem) {
  // A change must keep every tag of the production index up to date: changes stay refused unless
  // the upkeep of every tag is attached here.
  if (!files_.mdx.has_value()) {
    if (header_.productionIndexFlag != 0)
      indexRefusal_ = {kNotSupported,
                       "The table header says the table has a production index, but there is no "
                       ".mdx file beside it, so changes to the table are refused."};
    return;
  }
  if (!exclusive_) {
    // Maintenance keeps index pages in memory between posts, which only a sole holder may do.
    indexRefusal_ = {kNotSupported,
                     "The table has a production index (.mdx), which this engine keeps up to date "
                     "only while it holds the table alone: open it exclusively to change it."};
    return;
  }
  try {
    // Inside a table change the index was checked at the first open, and is staged since.
    if (file_->staging == nullptr && IndexMarkerExists(fileSystem, files_.table)) {
      const ProductionIndex index = ReadProductionIndex(fileSystem, *files_.mdx);
      RebuildIndexFromRecords(
          HeldTable{fileSystem, files_.table.parent_path(), files_, *file_->file, header_, &index});
      RemoveIndexMarker(fileSystem, files_.table);
    }
    indexes_ = std::make_unique<ProductionIndexUpkeep>(fileSystem, files_, *file_->file, header_,
                                                       file_->staging);
  } catch (const EngineFailure& failure) {
    indexRefusal_ = {failure.Code(), failure.what()};
    return;
  } catch (const FileError& error) {
    indexRefusal_ = {ResultForFileError(error), error.what()};
    return;
  }
  indexCount_ = indexes_->TagCount();
  hasPrimaryIndex_ = indexes_->HasPrimaryTag();
  for (auto& upkeep : indexes_->MakeTagUpkeep())
    AddTagUpkeep(std::move(upkeep));
  MarkIndexesMaintained();
}

void TableCursor::CountTags(FileSystem& fileSystem) {
  if (!files_.mdx.has_value())
    return;
  try {
    const ProductionIndex index = ReadProductionIndex(fileSystem, *files_.mdx);
    indexCount_ = index.tags.size();
    hasPrimaryIndex_ = index.PrimaryTag() != nullptr;
  } catch (const EngineFailure&) {
    // An index that cannot be read counts no tags; reading the table does not need it.
  } catch (const FileError&) {
  }
}

std::string_view TableCursor::TypeName() const {
  return IsFoxPro(header_) ? "FOXPRO" : "DBASE";
}

bool TableCursor::ReadOnly() const {
  return file_->readOnly;
}

void TableCursor::SetTranslationMode(std::uint32_t mode) {
  if (mode != 0)
    throw EngineFailure(kNotSupported,
                        "The engine does not translate character data: the only translation "
                        "mode is 0, none.",
                        {TableContext(files_.table)});
  translationMode_ = mode;
}

void TableCursor::MoveFirst() {
  PostPending();
  position_ = 0;
  if (!AtEnd())
    window_.Record(position_);
}

void TableCursor::MoveNext() {
  PostPending();
  if (AtEnd())
    return;
  ++position_;
  if (!AtEnd())
    window_.Record(position_);
}

void TableCursor::BeginEdit() {
  if (editing_)
    return;
  if (AtEnd())
    RefuseNoCurrentRecord();
  // Whether the table takes changes is settled when it opens, so an edit that may begin may be
  // posted, and Post need not ask again.
  CheckChangesAllowed();
  const std::span<const std::byte> stored = window_.Record(position_);
  std::copy(stored.begin(), stored.end(), editBuffer_.begin());
  editing_ = true;
}

void TableCursor::Post() {
  if (!editing_)
    return;
  // Everything that can refuse or fail comes before the first byte changes.
  const std::span<const std::byte> stored = window_.Record(position_);
  for (const auto& upkeep : tagUpkeep_)
    upkeep->CheckPost(RecordNumber(), stored, editBuffer_);
  window_.PrepareWrite(position_);
  if (!changed_) {
    // The header's date of last update changes once per open, with the first change.
    const auto today = TodayAsHeaderDate();
    const std::byte date[3] = {std::byte{today[0]}, std::byte{today[1]}, std::byte{today[2]}};
    file_->file->WriteAt(dbf::header::kLastUpdate, date);
    header_.lastUpdate = today;
    changed_ = true;
  }
  for (const auto& upkeep : tagUpkeep_)
    upkeep->ApplyPost(RecordNumber(), stored, editBuffer_);
  window_.Write(position_, editBuffer_);
  editing_ = false;
}

void TableCursor::PostPending() {
  if (editing_)
    Post();
}

void TableCursor::Close() {
  editing_ = false;
  if (changed_) {
    changed_ = false;
    file_->file->Sync();
  }
  // The index is flushed, and its mark removed, only once the records it was made from are.
  if (indexes_)
    indexes_->Close();
}

void TableCursor::RefuseChanges(EngineResult code, std::string text) {
  editing_ = false;
  changeRefusal_ = {code, std::move(text)};
}

void TableCursor::AddTagUpkeep(std::unique_ptr<TagUpkeep> upkeep) {
  tagUpkeep_.push_back(std::move(upkeep));
}

void TableCursor::CheckChangesAllowed() const {
  if (changeRefusal_.code != 0)
    throw EngineFailure(changeRefusal_.code, changeRefusal_.text, {TableContext(files_.table)});
  if (indexRefusal_.code != 0)
    throw EngineFailure(indexRefusal_.code, indexRefusal_.text, {TableContext(files_.table)});
}

void TableCursor::RefuseNoCurrentRecord() const {
  throw EngineFailure(kNoCurrentRecord,
                      header_.recordCount == 0 ? "The table has no records."
                                               : "The cursor is past the last record.",
                      {TableContext(files_.table)});
}

}  // namespace engine
