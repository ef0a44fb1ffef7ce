# The tests of the Windows build, cross-compiled here and run through Wine.
#
# GoogleTest comes from Debian's sources (package googletest), built with the same MinGW compiler
# as the program: Debian's own GoogleTest libraries are Linux ones.
set(ZIPFIX_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest's sources")
if(NOT EXISTS ${ZIPFIX_GOOGLETEST_SOURCE}/CMakeLists.txt)
  message(FATAL_ERROR "No GoogleTest sources in ${ZIPFIX_GOOGLETEST_SOURCE}: install googletest "
                      "(scripts/setup), or configure with -DBUILD_TESTING=OFF")
endif()
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
add_subdirectory(${ZIPFIX_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL
                 SYSTEM)
# Its own code, with its own warnings: not ours to hold to ours. It names its targets GTest::gtest
# and so on itself, as find_package(GTest) does.
set_target_properties(gtest gtest_main gmock gmock_main PROPERTIES COMPILE_WARNING_AS_ERROR OFF)

# Wine is started once per test run: the fixture wine.Start makes the prefix (the first start
# of Wine in a new prefix takes half a minute) and keeps its server running until wine.Stop, so
# that each test program then starts in a fraction of a second. The prefix lives in the build
# folder (the emulator names it), so that two builds never share one.
if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
  message(FATAL_ERROR "The Windows tests run through Wine: configure with the windows preset, "
                      "which sets CMAKE_CROSSCOMPILING_EMULATOR")
endif()
set(wine_environment)
foreach(word IN LISTS CMAKE_CROSSCOMPILING_EMULATOR)
  if(word MATCHES "^WINE[A-Z]*=")
    list(APPEND wine_environment ${word})
  endif()
endforeach()
find_program(ZIPFIX_WINESERVER NAMES wineserver
             PATHS /usr/lib/wine /usr/lib/x86_64-linux-gnu/wine NO_CMAKE_FIND_ROOT_PATH)
# A server left by an earlier start (the test discovery runs the programs too) is stopped first:
# only a new one can be made persistent. Its output goes nowhere: ctest would wait for the server,
# and the services Wine starts with it, to close its pipe.
add_test(NAME wine.Start
         COMMAND ${CMAKE_COMMAND} -E env ${wine_environment}
                 sh -c "{ wine cmd.exe /c exit 0 && ${ZIPFIX_WINESERVER} -k; ${ZIPFIX_WINESERVER} -p && wine cmd.exe /c exit 0; } </dev/null >/dev/null 2>&1")
set_tests_properties(wine.Start PROPERTIES FIXTURES_SETUP wine TIMEOUT 300)
add_test(NAME wine.Stop COMMAND ${CMAKE_COMMAND} -E env ${wine_environment} ${ZIPFIX_WINESERVER} -k)
set_tests_properties(wine.Stop PROPERTIES FIXTURES_CLEANUP wine)

# The window tests' virtual X display (and their drive Q:), started with Wine and stopped with it.
set(ZIPFIX_WINE_DISPLAY ${PROJECT_SOURCE_DIR}/scripts/lib/wine-display)
add_test(NAME wine.Display
         COMMAND ${CMAKE_COMMAND} -E env ${wine_environment}
                 ${ZIPFIX_WINE_DISPLAY} start ${CMAKE_BINARY_DIR})
set_tests_properties(wine.Display PROPERTIES FIXTURES_SETUP wine DEPENDS wine.Start TIMEOUT 60)
add_test(NAME wine.DisplayStop COMMAND ${ZIPFIX_WINE_DISPLAY} stop ${CMAKE_BINARY_DIR})
set_tests_properties(wine.DisplayStop PROPERTIES FIXTURES_CLEANUP wine)
