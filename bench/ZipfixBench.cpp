// zipfix-bench: times the engine and the repair on a street table of --records records
// (default 1,000,000) and prints one figure per line as "name: value". Each section writes what it
// needs into a scratch folder, which is removed at the end. --repair runs the whole repair's
// section alone (so that peak_rss_mb is the repair's), --no-gdal leaves GDAL out.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "BenchReport.h"
#include "TableBenchmarks.h"

namespace {

using Section = void (*)(const BenchSettings&);

constexpr Section kSections[] = {RunTableWalkBenchmarks,
#ifdef ZIPFIX_BENCH_REPAIR
                                 RunRebuildBenchmarks, RunRepairBenchmarks
#endif
};

int Usage() {
  std::fprintf(stderr, "usage: zipfix-bench [--records N] [--repair] [--no-gdal]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  BenchSettings settings;
  bool repairOnly = false;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "--repair") {
#ifndef ZIPFIX_BENCH_REPAIR
      std::fprintf(stderr, "zipfix-bench: built without the program, so without the repair\n");
      return 2;
#endif
      repairOnly = true;
    } else if (argument == "--no-gdal") {
      settings.gdal = false;
    } else if (argument == "--records" && i + 1 < argc) {
      char* end = nullptr;
      const unsigned long records = std::strtoul(argv[++i], &end, 10);
      if (*end != '\0' || records == 0 || records > 100000000)
        return Usage();
      settings.records = static_cast<std::uint32_t>(records);
    } else {
      return Usage();
    }
  }

  std::string folder = (std::filesystem::temp_directory_path() / "zipfix-bench-XXXXXX").string();
  if (::mkdtemp(folder.data()) == nullptr) {
    std::perror("zipfix-bench: cannot make a scratch folder");
    return 1;
  }
  settings.folder = folder;
  int status = 0;
  try {
    ReportValue("records", settings.records, 0);
#ifdef ZIPFIX_BENCH_REPAIR
    if (repairOnly)
      RunRepairBenchmarks(settings);
#endif
    if (!repairOnly)
      for (Section section : kSections)
        section(settings);
    ReportValue("peak_rss_mb", PeakResidentMegabytes(), 1);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "zipfix-bench: %s\n", error.what());
    status = 1;
  }
  std::error_code ignored;
  std::filesystem::remove_all(settings.folder, ignored);
  return status;
}
