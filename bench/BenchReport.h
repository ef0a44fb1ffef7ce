#pragma once

// What every section of zipfix-bench shares: the run's settings, and the one way figures are
// printed, "name: value" per line, so that scripts can read them.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string_view>

struct BenchSettings {
  std::uint32_t records = 1000000;
  std::filesystem::path folder;  // a scratch folder the run owns
  bool gdal = true;              // GDAL beside the engine, when ogrinfo is installed
};

void ReportValue(std::string_view name, double value, int decimals);
void ReportRatio(std::string_view name, double ratio);  // printed like "1.27x"
// The peak resident memory of the process so far, in MB.
double PeakResidentMegabytes();

// Seconds taken by body; the best of a few runs, so that a stray hiccup of the machine does not
// decide a figure.
template <typename Body>
double BestSeconds(int runs, Body&& body) {
  double best = 0;
  for (int run = 0; run < runs; ++run) {
    const auto start = std::chrono::steady_clock::now();
    body();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (run == 0 || seconds < best)
      best = seconds;
  }
  return best;
}

// Seconds for body, the best of runs, each run after an untimed prepare.
template <typename Prepare, typename Body>
double BestPreparedSeconds(int runs, Prepare&& prepare, Body&& body) {
  double best = 0;
  for (int run = 0; run < runs; ++run) {
    prepare();
    const double seconds = BestSeconds(1, body);
    if (run == 0 || seconds < best)
      best = seconds;
  }
  return best;
}
