// The engine's record paths against the floor of the machine: a walk that reads every Zip
// against one sequential read of the table's bytes, and a rewrite pass (BeginEdit, WriteValue,
// PostRecord on every record) against one sequential read and write of the same bytes.

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "BenchReport.h"
#include "StreetTable.h"
#include "TableBenchmarks.h"
#include "engine/Table.h"

namespace {

constexpr std::size_t kBlockBytes = 1 << 20;
constexpr int kRuns = 5;

int OpenFile(const std::filesystem::path& file, int flags) {
  const int descriptor = ::open(file.c_str(), flags | O_CLOEXEC);
  if (descriptor < 0)
    throw std::runtime_error("cannot open " + file.string());
  return descriptor;
}

// The code as the repair writes it ("%.5d" of a value from 0 to 99999), without the cost of a
// formatted print, which is not the engine's.
std::string_view FiveDigits(int value) {
  static char digits[5];
  for (int i = 4; i >= 0; --i, value /= 10)
    digits[i] = static_cast<char>('0' + value % 10);
  return {digits, 5};
}

void ReadFloor(const std::filesystem::path& file) {
  const int descriptor = OpenFile(file, O_RDONLY);
  std::vector<char> block(kBlockBytes);
  while (::read(descriptor, block.data(), block.size()) > 0) {
  }
  ::close(descriptor);
}

void ReadWriteFloor(const std::filesystem::path& file) {
  const int descriptor = OpenFile(file, O_RDWR);
  std::vector<char> block(kBlockBytes);
  off_t offset = 0;
  ssize_t got;
  while ((got = ::pread(descriptor, block.data(), block.size(), offset)) > 0) {
    if (::pwrite(descriptor, block.data(), static_cast<std::size_t>(got), offset) != got)
      throw std::runtime_error("cannot write " + file.string());
    offset += got;
  }
  ::close(descriptor);
}

// What writing every record at once costs at the least without a system call per record: each
// window read, then every record stored through a writable mapping of it, as posts are.
void MappedWriteFloor(const std::filesystem::path& file, std::size_t headerLength,
                      std::size_t recordLength) {
  const int descriptor = OpenFile(file, O_RDWR);
  const std::size_t fileSize = std::filesystem::file_size(file);
  const std::size_t window = kBlockBytes / recordLength * recordLength;
  std::vector<char> block(window);
  for (std::size_t offset = headerLength; offset + recordLength <= fileSize; offset += window) {
    const std::size_t length = std::min(window, (fileSize - offset) / recordLength * recordLength);
    if (::pread(descriptor, block.data(), length, static_cast<off_t>(offset)) !=
        static_cast<ssize_t>(length))
      throw std::runtime_error("cannot read " + file.string());
    const off_t start = static_cast<off_t>(offset) & ~off_t{4095};
    const std::size_t skip = offset - static_cast<std::size_t>(start);
    void* mapped =
        ::mmap(nullptr, skip + length, PROT_READ | PROT_WRITE, MAP_SHARED, descriptor, start);
    if (mapped == MAP_FAILED)
      throw std::runtime_error("cannot map " + file.string());
    char* records = static_cast<char*>(mapped) + skip;
    for (std::size_t at = 0; at < length; at += recordLength)
      std::memcpy(records + at, block.data() + at, recordLength);
    ::munmap(mapped, skip + length);
  }
  ::close(descriptor);
}

}  // namespace

void RunTableWalkBenchmarks(const BenchSettings& settings) {
  const std::filesystem::path file = settings.folder / "zip.dbf";
  const StreetTableLayout layout = WriteStreetTable(file, settings.records);
  ReportValue("table_mb", static_cast<double>(std::filesystem::file_size(file)) / 1e6, 1);
  ReadFloor(file);  // every measurement starts from a warm cache

  TTable table(nullptr);
  table.SetDatabaseName(settings.folder.string());
  table.SetTableName("Zip.dbf");
  table.SetExclusive(true);

  long long checksum = 0;
  const double readFloor = BestSeconds(kRuns, [&] { ReadFloor(file); });
  const double walk = BestSeconds(kRuns, [&] {
    table.OpenTable();
    TField* zip = table.FieldNamed("Zip");
    for (table.MoveFirst(); !table.AtEnd(); table.MoveNext())
      checksum += zip->ReadAsInteger();
    table.CloseTable();
  });

  const double readWriteFloor = BestSeconds(kRuns, [&] { ReadWriteFloor(file); });
  const double mappedWriteFloor =
      BestSeconds(kRuns, [&] { MappedWriteFloor(file, layout.headerLength, layout.recordLength); });
  // The close flushes what the pass wrote to the disk; the floor does not, so it is timed apart.
  double rewritePass = 0;
  double closeFlush = 0;
  for (int run = 0; run < kRuns; ++run) {
    const auto start = std::chrono::steady_clock::now();
    table.OpenTable();
    TField* zip = table.FieldNamed("Zip");
    for (table.MoveFirst(); !table.AtEnd(); table.MoveNext()) {
      table.BeginEdit();
      zip->WriteValue(FiveDigits(zip->ReadAsInteger()));
      table.PostRecord();
    }
    const auto passEnd = std::chrono::steady_clock::now();
    table.CloseTable();
    const double pass = std::chrono::duration<double>(passEnd - start).count();
    if (run == 0 || pass < rewritePass) {
      rewritePass = pass;
      closeFlush =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - passEnd).count();
    }
  }

  ReportValue("read_floor_s", readFloor, 3);
  ReportValue("walk_s", walk, 3);
  ReportRatio("walk_vs_read_floor", walk / readFloor);
  ReportValue("read_write_floor_s", readWriteFloor, 3);
  ReportValue("rewrite_s", rewritePass, 3);
  ReportRatio("rewrite_vs_floor", rewritePass / readWriteFloor);
  ReportValue("mapped_write_floor_s", mappedWriteFloor, 3);
  ReportRatio("rewrite_vs_mapped_write_floor", rewritePass / mappedWriteFloor);
  ReportValue("rewrite_close_flush_s", closeFlush, 3);
  if (checksum == -1)
    std::puts("");  // keeps the walk's reads from being optimised away
}
