# The Windows program: two files from one entry point. zipfix.com is a console program, the
# command line: cmd.exe and PowerShell find it first for "zipfix" (PATHEXT lists .COM before
# .EXE), print its output in their console and wait for it. zipfix.exe is for the window
# subsystem, what Explorer starts: the main window on the Win32 side of the window layer. Both
# carry the program's resources: its icon, version record and manifest.
configure_file(windows/zipfix.rc.in zipfix.rc @ONLY)

# The main window and its repair command, as on Linux: only the window layer's backend differs.
if(ZIPFIX_WINDOW)
  add_library(app STATIC frmMain.cpp frmMain.h frmMainRepair.cpp WindowStartup.cpp WindowStartup.h)
  zipfix_layer_headers(app app)
  target_link_libraries(app PUBLIC app_command_line platform engine)
endif()

set(programs zipfix-console)
if(ZIPFIX_WINDOW)
  list(APPEND programs zipfix-window)
endif()
foreach(program IN LISTS programs)
  add_executable(${program} WindowsMain.cpp ${CMAKE_CURRENT_BINARY_DIR}/zipfix.rc)
  target_link_libraries(${program} PRIVATE app_command_line)
  target_compile_definitions(${program} PRIVATE ZIPFIX_VERSION="${PROJECT_VERSION}")
  set_target_properties(${program} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}
                                              OUTPUT_NAME zipfix)
endforeach()
# -municode: wmain, so the arguments arrive as the system has them, in UTF-16.
target_link_options(zipfix-console PRIVATE -municode)
set_target_properties(zipfix-console PROPERTIES SUFFIX .com)
if(ZIPFIX_WINDOW)
  target_link_libraries(zipfix-window PRIVATE app)
  target_link_options(zipfix-window PRIVATE -municode -mwindows)
  target_compile_definitions(zipfix-window PRIVATE ZIPFIX_WINDOW_SUBSYSTEM)
endif()

install(TARGETS ${programs} RUNTIME DESTINATION .)
