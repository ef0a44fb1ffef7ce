#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "core/indexes/TableTags.h"
#include "core/rebuild/HeldTable.h"
#include "core/rebuild/RestructurePlan.h"
#include "dbf/DbfField.h"
#include "mdx/MdxWriter.h"
#include "storage/FileTransaction.h"

namespace engine {

// The tag a plan adds, over fields (the table's, laid out): named as planned, keyed on its fields
// ("ZIP", or "LAST+FIRST" over character fields), unique or primary as asked.
TableTag NewTableTag(const NewTagPlan& plan, std::span<const DbfField> fields,
                     std::uint32_t recordCount, const std::filesystem::path& table);

// Where a table's production index lives: its .mdx, or, for a table without one, the table's name
// with the extension .mdx (.MDX beside a table whose extension is upper case), beside the table
// file, or beside the file it leads to when it is a symbolic link.
std::filesystem::path ProductionIndexPath(FileSystem& fileSystem, const TableFiles& files);

// How a table's production index is written: a version 3 file beside a level 7 table, else version
// 2 (the version of the index it has, if any), the table's language driver, and a sorting budget
// that keeps the rebuild's memory bounded.
MdxWriteOptions IndexWriteOptions(const HeldTable& table);

// The scratch file an index being written sorts through: a name RecoverTable removes as a
// leftover.
std::filesystem::path IndexScratchPath(const HeldTable& table);

// Stages in transaction a production index with tags written anew from the table's records.
void StageIndexFromRecords(FileTransaction& transaction, const HeldTable& table,
                           const std::vector<TableTag>& tags);

// Adds the plan's tag to the table without copying it: a new production index holding the tags the
// table has (rebuilt from its records) and the new one, and a patch of the table header (the
// production index flag, the key field's index flag, the date of last update), in one
// FileTransaction, which the caller commits. Two records with one key in a unique tag, or any
// failure, leave the table and its index as they were.
void AddIndexTag(const HeldTable& table, const NewTagPlan& plan, FileTransaction& transaction);

// Writes the table's production index anew from its records, for an index that may have fallen
// behind them (a crash while posts changed the table). Refuses, changing nothing, when a tag cannot
// be evaluated. With staging, the new index is staged there (a table change's transaction, which
// commits it with the change's other steps) instead of committed at once.
void RebuildIndexFromRecords(const HeldTable& table, FileTransaction* staging = nullptr);

}  // namespace engine
