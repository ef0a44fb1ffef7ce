/*
 * Opens engine tables for tests, setting folder, name and exclusivity before OpenTable, and hands
 * the engine error an action raises back as a value.
 */
#include "support/TestTableAccess.h"

#include <gtest/gtest.h>

namespace zipfixtest {

std::unique_ptr<TTable> OpenTestTable(const TestFolder& folder, const std::string& name,
                                      bool exclusive) {
  return OpenTestTable(folder.Path(), name, exclusive);
}

std::unique_ptr<TTable> OpenTestTable(const std::filesystem::path& folder, const std::string& name,
                                      bool exclusive) {
  auto table = std::make_unique<TTable>(nullptr);
  table->SetDatabaseName(folder.string());
  table->SetTableName(name);
  table->SetExclusive(exclusive);
  table->OpenTable();
  return table;
}

EDBEngineError EngineErrorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const EDBEngineError& error) {
    return error;
  }
  // ADD_FAILURE marks the test failed without leaving the function, so something must still be
  // returned. Other exceptions pass through to the caller.
  ADD_FAILURE() << "no engine error";
  return EDBEngineError(0, "", {});
}

}  // namespace zipfixtest
