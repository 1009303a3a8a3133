# The relay end to end on Windows: talvenquirrel_cli.exe on a pseudo console
# of the test's, the fake agent, a recording conpty.dll and an engine in the
# test process.
add_executable(relay_fake_agent ${CMAKE_CURRENT_LIST_DIR}/win32/fake_agent.cpp)
target_link_options(relay_fake_agent PRIVATE -municode)
target_link_libraries(relay_fake_agent PRIVATE tq_platform nlohmann_json::nlohmann_json shell32 tq_warnings)

add_library(relay_conpty_recorder SHARED ${CMAKE_CURRENT_LIST_DIR}/win32/conpty_recorder.cpp)
set_target_properties(relay_conpty_recorder PROPERTIES OUTPUT_NAME conpty PREFIX "")
target_link_libraries(relay_conpty_recorder PRIVATE tq_warnings)

tq_add_win_gtest(relay_e2e_win_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/win32/relay_e2e_test.cpp
  LIBS tq_platform nlohmann_json::nlohmann_json ws2_32 advapi32
  TIMEOUT 300)
if(TARGET relay_e2e_win_tests)
  # Everything it runs lives beside it, away from talvenquirrel_cli.exe's
  # own folder (where a conpty.dll would be taken by every run).
  set_target_properties(relay_e2e_win_tests relay_fake_agent relay_conpty_recorder PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/relay-e2e)
  add_dependencies(relay_e2e_win_tests relay_fake_agent relay_conpty_recorder talvenquirrel_cli)
  add_custom_command(TARGET relay_e2e_win_tests POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:talvenquirrel_cli> ${CMAKE_BINARY_DIR}/relay-e2e/
    VERBATIM)
endif()
