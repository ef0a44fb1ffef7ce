#pragma once

#include <cstdint>
#include <string>

// Tables with more records than this take long enough for a silent terminal to look hung.
inline constexpr std::uint32_t kProgressRecords = 1'000'000;

// One line on the standard error, rewritten in place as the work goes on, and wiped before
// anything else is written. It shows only on a terminal and only for a large table.
class ProgressLine {
 public:
  explicit ProgressLine(bool wanted);
  ~ProgressLine() { Clear(); }
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  // Shows text in place of what the line showed, when the table has more than kProgressRecords
  // records.
  void Show(std::uint32_t recordCount, const std::string& text);
  // Wipes the line, so that what follows starts on a clean one.
  void Clear();

 private:
  bool wanted_;
  bool shown_ = false;
};

// done of total as a whole percentage ("42%"); an empty total is done.
std::string Percent(std::uint32_t done, std::uint32_t total);
