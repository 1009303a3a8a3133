# The shell's parts that the Windows tree builds: the HUD's native window
# commands (on the Win32 window layer) and the engine stop with its
# session-end flag. The rest of the shell needs the desktop framework's
# Windows backend, which is not built here.
add_library(tq_shell_win STATIC
  ${CMAKE_CURRENT_LIST_DIR}/engine_stop.cpp
  ${CMAKE_CURRENT_LIST_DIR}/hud_common.cpp
  ${CMAKE_CURRENT_LIST_DIR}/hud_focus.cpp
  ${CMAKE_CURRENT_LIST_DIR}/hud_region.cpp
  ${CMAKE_CURRENT_LIST_DIR}/session.cpp
  ${CMAKE_CURRENT_LIST_DIR}/shell_log.cpp)
target_include_directories(tq_shell_win PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(tq_shell_win PUBLIC tq_platform nlohmann_json::nlohmann_json PRIVATE tq_warnings)

set(TQ_SHELL_TESTS ${PROJECT_SOURCE_DIR}/shell/tests)
# The commands on a plain Win32 window and the engine stop with real
# processes, beside the portable tests of the commands (in-memory windows).
tq_add_win_gtest(shell_win_tests
  SOURCES
    ${TQ_SHELL_TESTS}/win32/hud_window_commands_test.cpp
    ${TQ_SHELL_TESTS}/win32/engine_stop_test.cpp
    ${TQ_SHELL_TESTS}/hud/hud_region_test.cpp
    ${TQ_SHELL_TESTS}/hud/hud_focus_test.cpp
  LIBS tq_shell_win gdi32 user32)
if(TARGET shell_win_tests)
  target_include_directories(shell_win_tests PRIVATE ${TQ_SHELL_TESTS}/hud ${PROJECT_SOURCE_DIR}/platform/tests/win32)
  # process_helper.exe and the stand-in taskkill.exe live beside it.
  set_target_properties(shell_win_tests PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/platform)
  add_dependencies(shell_win_tests process_helper fake_taskkill)
endif()
