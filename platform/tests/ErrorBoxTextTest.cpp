// The default error box's text, the same on every system.
#include <gtest/gtest.h>

#include "common/ErrorMessages.h"

namespace {

TEST(ErrorBoxText, AddsAFullStopOnlyAfterCharactersThatComeAfterIt) {
  struct Case {
    const char* message;
    const char* expected;
  };
  const Case cases[] = {
      {"", ""},
      {"Table is in use", "Table is in use."},
      {"Engine error $2C09", "Engine error $2C09."},
      {"Error opening table.  In use?", "Error opening table.  In use?."},
      {"Context:", "Context:."},
      {"a/b", "a/b."},
      {"Stra\xc3\x9f"
       "e",
       "Stra\xc3\x9f"
       "e."},
      {"Done.", "Done."},
      {"trailing space ", "trailing space "},
      {"Stop!", "Stop!"},
      {"'' is not a valid integer value'", "'' is not a valid integer value'"},
      {"(see above)", "(see above)"},
      {"a-", "a-"},
      {"two lines\n", "two lines\n"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ErrorBoxText(c.message), c.expected) << '"' << c.message << '"';
}

}  // namespace
