# The relay's unit tests in the Windows tree: the Windows look-up, command
# line and environment, and the portable tests of the entry, the replies and
# the session protocol (against an in-process engine, over the relay's
# Winsock client).
set(TQ_RELAY_TESTS ${CMAKE_CURRENT_LIST_DIR})
tq_add_win_gtest(relay_win_tests
  SOURCES
    ${TQ_RELAY_TESTS}/win32/agent_command_test.cpp
    ${TQ_RELAY_TESTS}/entry_test.cpp
    ${TQ_RELAY_TESTS}/reply_test.cpp
    ${TQ_RELAY_TESTS}/session_protocol_test.cpp
  LIBS tq_relay shell32 ws2_32)
if(TARGET relay_win_tests)
  target_include_directories(relay_win_tests PRIVATE ${TQ_RELAY_TESTS})
endif()
