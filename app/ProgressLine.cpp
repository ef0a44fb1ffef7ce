/*
 * Redraws one terminal line by returning to its start and erasing to its end before each text;
 * shown_ lets Clear() write nothing when no text is showing.
 */
#include "app/ProgressLine.h"

#include <unistd.h>

#include <cstdio>

#include "app/CommandLineReports.h"

ProgressLine::ProgressLine(bool wanted) : wanted_(wanted && ::isatty(STDERR_FILENO) == 1) {}

void ProgressLine::Show(std::uint32_t recordCount, const std::string& text) {
  if (!wanted_ || recordCount <= kProgressRecords)
    return;
  Write(stderr, "\r\x1b[K" + text);
  std::fflush(stderr);
  shown_ = true;
}

void ProgressLine::Clear() {
  if (!shown_)
    return;
  Write(stderr, "\r\x1b[K");
  std::fflush(stderr);
  shown_ = false;
}

std::string Percent(std::uint32_t done, std::uint32_t total) {
  // Floating point keeps 100 * done from overflowing 32 bits, and truncation keeps 999,999 of
  // 1,000,000 at 99%.
  return std::to_string(total == 0 ? 100 : static_cast<unsigned>(100.0 * done / total)) + "%";
}
