#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/session/EngineResultCodes.h"
#include "engine/EngineCalls.h"
#include "engine/Table.h"
#include "support/HeldTables.h"
#include "support/RestructureRequests.h"
#include "support/TestCommands.h"
#include "support/TestFolder.h"
#include "support/TestTableWriter.h"

namespace {

using zipfixtest::kPython;
using zipfixtest::MakeTable;
using zipfixtest::TestFolder;
using zipfixtest::TestTableWriter;

// Holds or probes a lock the way other programs do: flock(2) or fcntl(2) record locks
// (Python's lockf), exclusive or shared. "hold" says "held" once it has the lock and keeps it
// until its input closes; "probe" tries without waiting and says "free" or "locked".
constexpr const char* kLocker = R"(
import fcntl, sys
path, family, mode, action = sys.argv[1:5]
f = open(path, 'rb+')
exclusive = mode == 'ex'
lock = fcntl.flock if family == 'flock' else fcntl.lockf
flags = (fcntl.LOCK_EX if exclusive else fcntl.LOCK_SH)
try:
    lock(f, flags | (fcntl.LOCK_NB if action == 'probe' else 0))
except OSError:
    print('locked', flush=True)
    sys.exit(0)
print('held' if action == 'hold' else 'free', flush=True)
if action == 'hold':
    sys.stdin.read()
)";

// A child process with a pipe to its input and one from its output.
class Child {
 public:
  // Runs body in a forked child; body gets the write end of the output pipe and returns when
  // its input closes.
  template <typename Body>
  explicit Child(Body body) {
    Start([&](int input, int output) {
      body(input, output);
      _exit(0);
    });
  }

  static std::unique_ptr<Child> Run(std::vector<std::string> arguments) {
    return std::make_unique<Child>([arguments](int, int) {
      std::vector<char*> argv;
      for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
      argv.push_back(nullptr);
      ::execv(argv[0], argv.data());
      _exit(127);
    });
  }

  ~Child() {
    ::close(toChild_);
    ::close(fromChild_);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }

  std::string ReadLine() {
    std::string line;
    char c;
    while (::read(fromChild_, &c, 1) == 1 && c != '\n')
      line += c;
    return line;
  }

 private:
  template <typename Body>
  void Start(Body body) {
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0)
      throw std::runtime_error("pipe");
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(in[0], 0);
      ::dup2(out[1], 1);
      ::close(in[1]);
      ::close(out[0]);
      body(in[0], out[1]);
    }
    ::close(in[0]);
    ::close(out[1]);
    toChild_ = in[1];
    fromChild_ = out[0];
  }

  pid_t pid_ = -1;
  int toChild_ = -1;
  int fromChild_ = -1;
};

// Whether this process's engine may open the table; any other failure fails the test.
bool Opens(const TestFolder& folder, bool exclusive) {
  auto table = MakeTable(folder, exclusive);
  try {
    table->OpenTable();
    return true;
  } catch (const EDBEngineError& error) {
    EXPECT_EQ(error.Code(), engine::kTableLocked) << error.what();
    return false;
  }
}

// The table held by another process, by this engine or by another locker.
std::unique_ptr<Child> HoldInAnotherProcess(const TestFolder& folder, const std::string& holder) {
  std::unique_ptr<Child> child;
  if (holder == "engine-ex" || holder == "engine-sh") {
    const bool exclusive = holder == "engine-ex";
    child = std::make_unique<Child>([&folder, exclusive](int input, int) {
      auto table = MakeTable(folder, exclusive);
      try {
        table->OpenTable();
      } catch (...) {
        _exit(1);
      }
      const char held[] = "held\n";
      if (::write(1, held, sizeof held - 1) < 0)
        _exit(1);
      char c;
      while (::read(input, &c, 1) > 0) {
      }
    });
  } else {
    const std::string family = holder.substr(0, holder.find('-'));
    const std::string mode = holder.substr(holder.find('-') + 1);
    child =
        Child::Run({kPython, "-c", kLocker, (folder / "zip.dbf").string(), family, mode, "hold"});
  }
  EXPECT_EQ(child->ReadLine(), "held") << holder;
  return child;
}

std::string Probe(const TestFolder& folder, const std::string& family, const std::string& mode) {
  return Child::Run({kPython, "-c", kLocker, (folder / "zip.dbf").string(), family, mode, "probe"})
      ->ReadLine();
}

class TableLock : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::access(kPython, X_OK) != 0)
      GTEST_SKIP() << kPython << " is not installed";
    TestTableWriter::Dbase3({{"Zip", 'N', 5}}).Add({"501"}).WriteTo(folder_ / "zip.dbf");
  }
  TestFolder folder_;
};

TEST_F(TableLock, AnotherProcessHoldingTheTableKeepsOutWhatConflicts) {
  struct HolderCase {
    const char* holder;  // who holds the table in the other process, and how
    bool exclusiveOpen;  // how this engine then tries to open it
    bool opens;
  };
  const HolderCase cases[] = {
      {"engine-ex", true, false}, {"engine-ex", false, false}, {"engine-sh", true, false},
      {"engine-sh", false, true}, {"flock-ex", false, false},  {"flock-sh", true, false},
      {"flock-sh", false, true},  {"lockf-ex", false, false},  {"lockf-sh", true, false},
      {"lockf-sh", false, true},
  };
  for (const HolderCase& c : cases) {
    const auto holder = HoldInAnotherProcess(folder_, c.holder);
    EXPECT_EQ(Opens(folder_, c.exclusiveOpen), c.opens)
        << c.holder << " against an " << (c.exclusiveOpen ? "exclusive" : "shared") << " open";
  }
  EXPECT_TRUE(Opens(folder_, true)) << "every holder has let go";
}

TEST_F(TableLock, AnOpenTableKeepsOutOtherLockersOfEitherFamily) {
  struct ProbeCase {
    bool exclusiveOpen;
    const char* family;
    const char* mode;
    const char* seen;
  };
  const ProbeCase cases[] = {
      {true, "flock", "sh", "locked"},  {true, "lockf", "sh", "locked"},
      {false, "flock", "ex", "locked"}, {false, "lockf", "ex", "locked"},
      {false, "flock", "sh", "free"},
  };
  for (const ProbeCase& c : cases) {
    auto table = MakeTable(folder_, c.exclusiveOpen);
    table->OpenTable();
    EXPECT_EQ(Probe(folder_, c.family, c.mode), c.seen)
        << c.family << " " << c.mode << " against an " << (c.exclusiveOpen ? "exclusive" : "shared")
        << " open";
    table->CloseTable();
    EXPECT_EQ(Probe(folder_, c.family, "ex"), "free") << "the close lets go";
  }
}

TEST_F(TableLock, TablesOfThisProcessKeepEachOtherOutToo) {
  auto first = MakeTable(folder_, true);
  first->OpenTable();
  EXPECT_FALSE(Opens(folder_, true));
  EXPECT_FALSE(Opens(folder_, false));
  first->CloseTable();

  auto shared = MakeTable(folder_, false);
  shared->OpenTable();
  EXPECT_FALSE(Opens(folder_, true));
  {
    auto alsoShared = MakeTable(folder_, false);
    alsoShared->OpenTable();
  }
  // Closing one shared open keeps the other's hold, in both lock families.
  EXPECT_EQ(Probe(folder_, "lockf", "ex"), "locked");
  EXPECT_EQ(Probe(folder_, "flock", "ex"), "locked");
}

// A table changed as one unit stays held while no cursor has it open, through a restructure and the
// reopen after it, and until the change ends; then it is free.
TEST_F(TableLock, ATableUnderChangeStaysHeldUntilTheChangeEnds) {
  for (const bool commit : {false, true}) {
    SCOPED_TRACE(commit ? "committed" : "rolled back");
    zipfixtest::WalkTableChange(folder_, commit, [&](const char* when) {
      for (const char* family : {"flock", "lockf"})
        EXPECT_EQ(Probe(folder_, family, "sh"), "locked") << family << " " << when;
      EXPECT_FALSE(Opens(folder_, false)) << when;
    });
    for (const char* family : {"flock", "lockf"})
      EXPECT_EQ(Probe(folder_, family, "ex"), "free") << family << " once the change ended";
  }
}

}  // namespace
