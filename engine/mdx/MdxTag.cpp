/*
 * Splits the system clock's current day into plain integers.
 */
#include "mdx/MdxTag.h"

#include <chrono>

namespace engine {

MdxDate MdxDate::Today() {
  // The day is counted in UTC, so it can differ from the local date.
  const std::chrono::year_month_day today{
      std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now())};
  return MdxDate{static_cast<int>(today.year()), static_cast<int>(unsigned{today.month()}),
                 static_cast<int>(unsigned{today.day()})};
}

}  // namespace engine
