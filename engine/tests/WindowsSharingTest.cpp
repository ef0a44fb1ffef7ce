// Other programs and a table on Windows, where the lock on a table is the sharing of its open:
// what an open of the engine lets other programs do, and what their opens let the engine do.
// Windows checks sharing open by open, not process by process, so an open made here with the
// file calls, past the engine, meets the engine's opens exactly as another program's would.

#include <windows.h>

#include <gtest/gtest.h>

#include "calls/CursorCalls.h"
#include "core/session/EngineResultCodes.h"
#include "engine/EngineCalls.h"
#include "engine/EngineErrors.h"
#include "engine/Table.h"
#include "support/HeldTables.h"
#include "support/RestructureRequests.h"
#include "support/TestFolder.h"
#include "support/TestTableWriter.h"

namespace {

using zipfixtest::MakeTable;
using zipfixtest::TestFolder;
using zipfixtest::TestTableWriter;

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Another program's open of the table: ERROR_SUCCESS, or why Windows refused it.
DWORD OtherProgramOpens(const TestFolder& folder, DWORD access, DWORD share = kShareAll) {
  const HANDLE file = ::CreateFileW((folder / "zip.dbf").c_str(), access, share, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE)
    return ::GetLastError();
  ::CloseHandle(file);
  return ERROR_SUCCESS;
}

// Another program that keeps the table open until it is destroyed.
class OtherProgramHolding {
 public:
  OtherProgramHolding(const TestFolder& folder, DWORD access, DWORD share)
      : file_(::CreateFileW((folder / "zip.dbf").c_str(), access, share, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr)) {
    EXPECT_NE(file_, INVALID_HANDLE_VALUE) << ::GetLastError();
  }
  ~OtherProgramHolding() { ::CloseHandle(file_); }

 private:
  HANDLE file_;
};

class WindowsSharing : public ::testing::Test {
 protected:
  void SetUp() override {
    TestTableWriter::Dbase3({{"Zip", 'N', 5}}).Add({"501"}).WriteTo(folder_ / "zip.dbf");
  }
  TestFolder folder_;
};

TEST_F(WindowsSharing, AnExclusiveOpenKeepsOutEveryOtherReaderAndWriterASharedOneOnlyWriters) {
  {
    auto table = MakeTable(folder_, true);
    table->OpenTable();
    EXPECT_EQ(OtherProgramOpens(folder_, GENERIC_READ), DWORD{ERROR_SHARING_VIOLATION});
    EXPECT_EQ(OtherProgramOpens(folder_, GENERIC_WRITE), DWORD{ERROR_SHARING_VIOLATION});
    // What Explorer does to show a file's size and date: no sharing stops it.
    EXPECT_EQ(OtherProgramOpens(folder_, FILE_READ_ATTRIBUTES), DWORD{ERROR_SUCCESS});
  }
  {
    auto table = MakeTable(folder_, false);
    table->OpenTable();
    EXPECT_EQ(OtherProgramOpens(folder_, GENERIC_READ), DWORD{ERROR_SUCCESS});
    EXPECT_EQ(OtherProgramOpens(folder_, GENERIC_WRITE), DWORD{ERROR_SHARING_VIOLATION});
  }
  EXPECT_EQ(OtherProgramOpens(folder_, GENERIC_READ | GENERIC_WRITE, 0), DWORD{ERROR_SUCCESS})
      << "closing the table lets every other program in again";
}

TEST_F(WindowsSharing, ATableAnotherProgramHoldsIsInUseWhateverItShares) {
  struct HolderCase {
    const char* what;
    DWORD access;
    DWORD share;
    bool sharedOpens;
  };
  const HolderCase cases[] = {
      {"a writer that shares nothing", GENERIC_READ | GENERIC_WRITE, 0, false},
      {"a reader that shares nothing", GENERIC_READ, 0, false},
      {"a writer that lets others read", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, false},
      // Both opens of the engine ask to write, which such a reader refuses.
      {"a reader that lets others only read", GENERIC_READ, FILE_SHARE_READ, false},
      {"a reader that lets others read and write", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
       true},
  };
  for (const HolderCase& c : cases) {
    SCOPED_TRACE(c.what);
    OtherProgramHolding holder(folder_, c.access, c.share);
    for (const bool exclusive : {true, false}) {
      auto table = MakeTable(folder_, exclusive);
      if (!exclusive && c.sharedOpens) {
        EXPECT_NO_THROW(table->OpenTable());
        continue;
      }
      try {
        table->OpenTable();
        ADD_FAILURE() << (exclusive ? "exclusive" : "shared") << " open succeeded";
      } catch (const EDBEngineError& error) {
        EXPECT_EQ(error.Code(), engine::kTableLocked) << error.what();
        EXPECT_NE(std::string(error.what()).find("Another program has the table open"),
                  std::string::npos)
            << error.what();
      }
    }
  }
}

// The index is the table's too: another program that holds it keeps the table's changes out, and
// says so as it does for the table file.
TEST_F(WindowsSharing, AnIndexAnotherProgramHoldsMakesTheTableInUse) {
  ASSERT_EQ(zipfixtest::AddIndex(1, "Zip.dbf").Run(folder_.Path()), 0);
  const HANDLE index = ::CreateFileW((folder_ / "zip.mdx").c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                                     nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(index, INVALID_HANDLE_VALUE) << ::GetLastError();
  try {
    auto table = MakeTable(folder_, true);
    table->OpenTable();
    table->BeginEdit();
    table->FieldNamed("Zip")->WriteValue("502");
    table->PostRecord();
    ADD_FAILURE() << "the post succeeded";
  } catch (const EDBEngineError& error) {
    EXPECT_EQ(error.Code(), engine::kTableLocked) << error.what();
    EXPECT_NE(std::string(error.what()).find("Another program has the table open"),
              std::string::npos)
        << error.what();
  }
  ::CloseHandle(index);
}

// The repair's field change holds the table from its first open to its commit: another program's
// open is refused at every step, through the restructure and the reopen after it, and only the end
// of the change lets it in.
TEST_F(WindowsSharing, ATableUnderChangeRefusesOtherProgramsUntilTheChangeEnds) {
  for (const bool commit : {false, true}) {
    SCOPED_TRACE(commit ? "committed" : "rolled back");
    zipfixtest::WalkTableChange(folder_, commit, [&](const char* when) {
      EXPECT_EQ(OtherProgramOpens(folder_, GENERIC_READ), DWORD{ERROR_SHARING_VIOLATION}) << when;
      EXPECT_EQ(OtherProgramOpens(folder_, GENERIC_READ | GENERIC_WRITE),
                DWORD{ERROR_SHARING_VIOLATION})
          << when;
    });
    EXPECT_EQ(OtherProgramOpens(folder_, GENERIC_READ | GENERIC_WRITE, 0), DWORD{ERROR_SUCCESS})
        << "once the change ended";
  }
}

}  // namespace
