// The main of the Win32 backend's window tests: one application object for the whole test
// program. Listing the tests makes none, so that it needs no display.
#include <gtest/gtest.h>

#include "platform/Application.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  if (GTEST_FLAG_GET(list_tests))
    return RUN_ALL_TESTS();
  TApplication application(argc, argv);
  Application->Initialize();
  return RUN_ALL_TESTS();
}
