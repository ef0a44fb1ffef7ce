/*
 * Checks at open that an index can be kept in step with its table, then ties posts and close to
 * one shared mark. The constructor reads and evaluates the tags first and opens the .mdx for
 * writing only once every key matches what is stored. The upkeep of each tag works through the
 * same mark, which is built over the updater and the file. At close the mark is closed first, and
 * its answer then decides whether the index is rebuilt.
 */
#include "core/indexes/ProductionIndexUpkeep.h"

#include "core/indexes/DeletionFlags.h"
#include "core/indexes/MdxTagUpkeep.h"
#include "core/rebuild/IndexCreation.h"
#include "core/session/EngineFailure.h"
#include "core/session/EngineResultCodes.h"
#include "core/session/IndexFailures.h"

namespace engine {

ProductionIndexUpkeep::ProductionIndexUpkeep(FileSystem& fileSystem, const TableFiles& files,
                                             File& table, const DbfHeader& header,
                                             FileTransaction* staging)
    : fileSystem_(fileSystem),
      staging_(staging),
      files_(files),
      table_(table),
      header_(header),
      index_(ReadProductionIndex(fileSystem, *files.mdx)) {
  const std::filesystem::path& path = *files.mdx;
  tags_ = EvaluateTags(index_, header.fields, header.recordCount);
  for (std::size_t t = 0; t < tags_.size(); ++t) {
    // EvaluateTags gives one entry per stored tag in the same order, so t names the same tag in
    // both lists.
    const MdxTag& stored = index_.tags[t];
    const IndexKeyDefinition& key = tags_[t].key;
    // The keys this engine makes must be those the tag holds, or it could not find them again.
    if (key.Type() != stored.keyType || key.KeyLength() != stored.keyLength)
      throw EngineFailure(kNotSupported,
                          "The index tag " + stored.name + " holds keys of " +
                              std::to_string(stored.keyLength) + " bytes of type '" +
                              stored.keyTypeLetter + "', but its key " + stored.expression +
                              " makes keys of another kind from the table's fields, so this "
                              "engine changes nothing in the table.",
                          {TableContext(path)});
    hasPrimary_ = hasPrimary_ || stored.primary;
  }
  const auto readOnly = [&](const std::string& why) {
    throw EngineFailure(
        kTableReadOnly,
        "The index file cannot be written (" + why + "), so the table is open for reading only.",
        {TableContext(path)});
  };
  // Root may write any file, so a file without a write bit is taken at its word.
  if ((fileSystem.Status(path).mode & 0222) == 0)
    readOnly("it is read-only");
  // Only a FileError means read-only here. readOnly throws, so file_ is set whenever the lines
  // below run.
  try {
    file_ = fileSystem.Open(path, OpenMode::kReadWrite);
  } catch (const FileError& error) {
    readOnly(error.what());
  }
  updater_ = TranslatingIndexFailures(path, [&] { return std::make_unique<MdxUpdater>(*file_); });
  mark_.emplace(fileSystem, files.table, *file_, *updater_, DeletionFlags(table, header),
                staging != nullptr);
}

ProductionIndexUpkeep::~ProductionIndexUpkeep() = default;

std::vector<std::unique_ptr<TagUpkeep>> ProductionIndexUpkeep::MakeTagUpkeep() {
  std::vector<std::unique_ptr<TagUpkeep>> upkeep;
  for (std::size_t t = 0; t < tags_.size(); ++t) {
    const MdxTagDefinition& definition = tags_[t].definition;
    // Primary and distinct are tested first, so a tag that is both primary and unique refuses
    // duplicates and is not left for a rebuild at the close.
    const TagPostRule rule = definition.primary || definition.distinct
                                 ? TagPostRule::kRefusesDuplicates
                             : definition.unique ? TagPostRule::kRebuiltAtClose
                                                 : TagPostRule::kEntryByEntry;
    upkeep.push_back(
        std::make_unique<MdxTagUpkeep>(*mark_, t, definition.name, tags_[t].key, rule));
  }
  return upkeep;
}

void ProductionIndexUpkeep::Close() {
  mark_->Close();
  if (!mark_->RebuildOwed())
    return;
  // The records are flushed, and the mark keeps the index owed until the new one is in place.
  RebuildIndexFromRecords(
      HeldTable{fileSystem_, files_.table.parent_path(), files_, table_, header_, &index_},
      staging_);
  // Reached only when the rebuild did not throw. With staging, the new index is staged but not yet
  // committed at this point, since RebuildIndexFromRecords commits only a transaction of its own.
  mark_->Rebuilt();
}

}  // namespace engine
