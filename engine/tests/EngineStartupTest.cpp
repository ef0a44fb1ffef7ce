// Runs in a process of its own: the engine must not have started before these tests.

#include <gtest/gtest.h>

#include <vector>

#include "core/session/EngineResultCodes.h"
#include "engine/EngineCalls.h"
#include "engine/Table.h"

namespace {

// Gives the text that CheckEngineResult raises for a result, or "no error" when it raises nothing.
std::string MessageOf(EngineResult result) {
  try {
    CheckEngineResult(result);
  } catch (const EDBEngineError& error) {
    return error.what();
  }
  return "no error";
}

// The order of the steps is the test: the calls before OpenTable must come first, because the
// engine stays started afterwards.
TEST(EngineStartup, EveryCallFailsUntilTheFirstTableOpenStartsTheEngine) {
  const std::string notStarted =
      "An error occurred while attempting to initialize the database engine (error $0801)";
  // The number hardly matters before the start, since the missing engine is reported ahead of a
  // bad handle. After the start the same cursor is refused as invalid.
  const auto cursor = static_cast<EngineCursor>(1);
  CursorProperties properties;
  std::vector<FieldDescriptor> descriptors(1);
  EngineDatabase database;
  TableRestructureDescriptor restructure{};
  EXPECT_EQ(MessageOf(SetCursorProperty(cursor, kCursorTranslationMode, 0)), notStarted);
  EXPECT_EQ(MessageOf(GetCursorProperties(cursor, properties)), notStarted);
  EXPECT_EQ(MessageOf(GetFieldDescriptors(cursor, descriptors)), notStarted);
  EXPECT_EQ(MessageOf(GetCursorDatabase(cursor, kObjectKindDatabase, database)), notStarted);
  EXPECT_EQ(MessageOf(RestructureTable(EngineDatabase::None, 1, &restructure, 0, 0, 0, 0)),
            notStarted);
  EXPECT_EQ(MessageOf(0x1234),
            "An error occurred while attempting to initialize the database engine (error $1234)");
  EXPECT_EQ(MessageOf(0), "no error");

  // The first open starts the engine even when it fails; from then on failures are the engine's.
  TTable table(nullptr);
  table.SetDatabaseName("/nonexistent-folder-of-zipfix-tests");
  table.SetTableName("Zip.dbf");
  try {
    table.OpenTable();
    FAIL() << "opened";
  } catch (const EDBEngineError& error) {
    EXPECT_EQ(error.Code(), engine::kFolderNotFound);
    // rfind with position 0 matches at the very beginning only, so this checks how the message
    // starts and leaves the context after it open.
    EXPECT_EQ(std::string(error.what()).rfind("The folder does not exist or cannot be read.", 0),
              0u)
        << error.what();
  }
  EXPECT_EQ(MessageOf(GetCursorProperties(cursor, properties)),
            "Invalid engine handle.\nThe cursor handle does not name an open table.");
  // The same unknown code as before the start, when it was worded as a failure to initialize.
  EXPECT_EQ(MessageOf(0x1234), "Engine error $1234");
}

}  // namespace
