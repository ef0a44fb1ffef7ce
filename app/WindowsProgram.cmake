# The Windows program while it has no window: two files from one entry point. zipfix.com is a
# console program, the command line: cmd.exe and PowerShell find it first for "zipfix" (PATHEXT
# lists .COM before .EXE), print its output in their console and wait for it. zipfix.exe is for
# the window subsystem, what Explorer starts: for now it says that this build has no window.
# Both carry the program's resources: its icon, version record and manifest.
configure_file(windows/zipfix.rc.in zipfix.rc @ONLY)
foreach(program zipfix-console zipfix-window)
  add_executable(${program} WindowsMain.cpp ${CMAKE_CURRENT_BINARY_DIR}/zipfix.rc)
  target_link_libraries(${program} PRIVATE app_command_line)
  target_compile_definitions(${program} PRIVATE ZIPFIX_VERSION="${PROJECT_VERSION}")
  set_target_properties(${program} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}
                                              OUTPUT_NAME zipfix)
endforeach()
# -municode: wmain, so the arguments arrive as the system has them, in UTF-16.
target_link_options(zipfix-console PRIVATE -municode)
set_target_properties(zipfix-console PROPERTIES SUFFIX .com)
target_link_options(zipfix-window PRIVATE -municode -mwindows)
target_compile_definitions(zipfix-window PRIVATE ZIPFIX_WINDOW_SUBSYSTEM)

install(TARGETS zipfix-console zipfix-window RUNTIME DESTINATION .)
