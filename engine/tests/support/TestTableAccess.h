#pragma once

// Opening a test table through the engine as the program does, and catching the engine error an
// action raises.

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "engine/EngineErrors.h"
#include "engine/Table.h"
#include "support/TestTableWriter.h"

namespace zipfixtest {

// The table name in folder, opened; "Zip.dbf" is the name the program opens.
std::unique_ptr<TTable> OpenTestTable(const std::filesystem::path& folder,
                                      const std::string& name = "Zip.dbf", bool exclusive = true);
std::unique_ptr<TTable> OpenTestTable(const TestFolder& folder, const std::string& name = "Zip.dbf",
                                      bool exclusive = true);

// The engine error that action raises; a test failure when it raises none.
EDBEngineError EngineErrorOf(const std::function<void()>& action);

}  // namespace zipfixtest
