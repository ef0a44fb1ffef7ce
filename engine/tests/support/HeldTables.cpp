/*
 * Builds the table object the tests share and walks one table change from begin to commit or
 * rollback, running the caller's check at each stage in between.
 */
#include "support/HeldTables.h"

#include <gtest/gtest.h>

#include "engine/EngineCalls.h"
#include "support/RestructureRequests.h"

namespace zipfixtest {

std::unique_ptr<TTable> MakeTable(const TestFolder& folder, bool exclusive) {
  auto table = std::make_unique<TTable>(nullptr);
  table->SetDatabaseName(folder.Path().string());
  table->SetTableName("Zip.dbf");
  table->SetExclusive(exclusive);
  return table;
}

void WalkTableChange(const TestFolder& folder, bool commit,
                     const std::function<void(const char* when)>& expectHeld) {
  auto table = MakeTable(folder, true);
  table->OpenTable();
  EngineTableChange change = EngineTableChange::None;
  // A failed ASSERT returns from this function alone, so the caller's test goes on unless it looks
  // for a fatal failure itself.
  ASSERT_EQ(BeginTableChange(table->CursorHandle(), change), 0);
  expectHeld("with the table open");
  table->CloseTable();
  expectHeld("with the table closed");
  ASSERT_EQ(ZipToText(folder.Path(), "Zip", "Zip.dbf").Run(folder.Path()), 0);
  expectHeld("after the restructure");
  table->OpenTable();
  table->CloseTable();
  expectHeld("after the reopen");
  // No check runs after this, because the change has ended.
  ASSERT_EQ(commit ? CommitTableChange(change) : RollbackTableChange(change), 0);
}

}  // namespace zipfixtest
