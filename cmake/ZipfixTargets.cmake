# Helpers that every folder's CMakeLists.txt uses.

# Makes the headers of target's folder (the current source folder, or the folder given third)
# reachable as "<prefix>/Name.h", and only by targets that link it: the folder is linked under that name into a directory of its own in the build tree,
# which becomes target's public include directory. An include against the layering then fails to
# compile, because the library that holds the header is not among the includer's links.
function(zipfix_layer_headers target prefix)
  set(folder ${CMAKE_CURRENT_SOURCE_DIR})
  if(ARGC GREATER 2)
    set(folder ${ARGV2})
  endif()
  set(root ${CMAKE_BINARY_DIR}/layers/${target})
  get_filename_component(parent ${root}/${prefix} DIRECTORY)
  file(MAKE_DIRECTORY ${parent})
  file(CREATE_LINK ${folder} ${root}/${prefix} SYMBOLIC)
  target_include_directories(${target} PUBLIC ${root})
endfunction()

# A GoogleTest binary whose tests ctest lists one by one.
#   zipfix_test_binary(name SOURCES ... LIBRARIES ... [WINDOW] [FIXTURES])
# WINDOW runs its tests on Qt's offscreen platform; FIXTURES tells it where the files written by
# real dBASE software are (ZIPFIX_FIXTURES_DIR).
function(zipfix_test_binary name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "WINDOW;FIXTURES" "" "SOURCES;LIBRARIES")
  add_executable(${name} ${arg_SOURCES})
  target_link_libraries(${name} PRIVATE ${arg_LIBRARIES})
  if(arg_FIXTURES)
    target_compile_definitions(${name} PRIVATE ZIPFIX_FIXTURES_DIR="${ZIPFIX_FIXTURES_DIR}")
  endif()
  # A parameterised test is named by its instantiation's name generator alone: ctest's names stay
  # short, and a parameter without a printer is not spelled out as bytes. Window tests carry the
  # label window, so that a run can take them or leave them (ctest -L window, -LE window).
  set(properties)
  if(arg_WINDOW)
    list(APPEND properties ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 120 LABELS window)
  endif()
  if(CMAKE_CROSSCOMPILING)
    # Listed when ctest starts rather than at the end of each link, so that building needs no
    # Wine; run under the Wine that the fixture started (WindowsTesting.cmake), window tests on
    # its virtual X display.
    if(arg_WINDOW)
      set_property(TARGET ${name} PROPERTY CROSSCOMPILING_EMULATOR
                   ${ZIPFIX_WINE_DISPLAY} run ${CMAKE_BINARY_DIR} ${CMAKE_CROSSCOMPILING_EMULATOR})
      # Labelled, so that a run can take them alone (ctest -L window) or leave them out; one at a
      # time, as they share the display, its focus and its keyboard.
      list(APPEND properties LABELS window RESOURCE_LOCK wine-display)
    endif()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 120 DISCOVERY_MODE PRE_TEST NO_PRETTY_VALUES
      PROPERTIES ${properties} FIXTURES_REQUIRED wine)
  elseif(arg_WINDOW)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES PROPERTIES ${properties})
  else()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES)
  endif()
endfunction()
