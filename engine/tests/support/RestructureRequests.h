#pragma once

// Test support for the table rebuilds: restructure requests built as the window's routines build
// them (descriptors from the engine, arrays lent for the call), and a check that a table's
// production index holds exactly the keys of its records.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/EngineCalls.h"

namespace zipfixtest {

// A restructure request; Run lends its arrays to the engine for the call, as a caller does, with
// the database of the table's folder.
struct RestructureRequest {
  std::string tableName = "zip.dbf";
  std::string tableType = "DBASE";
  std::vector<std::uint32_t> fieldOperations;
  std::vector<FieldDescriptor> fieldDescriptors;
  std::vector<std::uint32_t> indexOperations;
  std::vector<IndexDescriptor> indexDescriptors;

  // RestructureTable on the table in folder, with the engine's result.
  // valuesConvertedOtherwise, where given, receives what the engine writes back in the descriptor.
  EngineResult Run(const std::filesystem::path& folder,
                   std::uint32_t* valuesConvertedOtherwise = nullptr) const;
};

// The fields of a table as GetFieldDescriptors gives them, through an exclusive open and close.
std::vector<FieldDescriptor> FieldDescriptorsOf(const std::filesystem::path& folder,
                                                const std::string& tableName = "zip.dbf");

// Every field kept (code 0) but the one named, which change modifies (code 3) from the engine's own
// description of it, as the field restructure routine does.
RestructureRequest ModifyField(const std::filesystem::path& folder, const std::string& fieldName,
                               const std::function<void(FieldDescriptor&)>& change,
                               const std::string& tableName = "zip.dbf");

// What the repair sends for its Zip field: a text field of five characters, every other member of
// the field's description as the engine gave it.
RestructureRequest ZipToText(const std::filesystem::path& folder,
                             const std::string& fieldName = "Zip",
                             const std::string& tableName = "zip.dbf");

// One index to add over fields 1..keyFields, as the primary index routine asks for it (primary,
// unique and maintained).
RestructureRequest AddIndex(std::uint16_t keyFields, const std::string& tableName = "zip.dbf");

// The message CheckEngineResult raises for result; empty for success.
std::string EngineMessage(EngineResult result);

// What is wrong with the production index beside table: empty when every tag holds exactly one
// entry per record (a dBASE unique tag: per key, of its lowest record), with the key the record
// has, in a sound tree (MdxFile::Check), else the first fault found. A table without an .mdx has
// nothing wrong with it.
std::string IndexFault(const std::filesystem::path& table);

// The record values of a table as "value|value|...", a leading '*' for a deleted record, read
// from the file beside the engine.
std::vector<std::string> TableRows(const std::filesystem::path& table);

}  // namespace zipfixtest
