# The console relay for Windows, talvenquirrel_cli.exe: the shared session
# and entry code with the Windows console, pseudo console, agent look-up and
# a Winsock HTTP client of its own (libcurl has no Windows build here).
add_library(tq_relay STATIC
  ${CMAKE_CURRENT_LIST_DIR}/agent_command.cpp
  ${CMAKE_CURRENT_LIST_DIR}/agent_run.cpp
  ${CMAKE_CURRENT_LIST_DIR}/console_win32.cpp
  ${CMAKE_CURRENT_LIST_DIR}/entry.cpp
  ${CMAKE_CURRENT_LIST_DIR}/fatal.cpp
  ${CMAKE_CURRENT_LIST_DIR}/http_win32.cpp
  ${CMAKE_CURRENT_LIST_DIR}/output.cpp
  ${CMAKE_CURRENT_LIST_DIR}/relay_win32.cpp
  ${CMAKE_CURRENT_LIST_DIR}/session.cpp
  ${CMAKE_CURRENT_LIST_DIR}/strict_json.cpp)
target_include_directories(tq_relay PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(tq_relay
  PUBLIC tq_platform nlohmann_json::nlohmann_json Threads::Threads ws2_32
  PRIVATE tq_warnings)

add_executable(talvenquirrel_cli ${CMAKE_CURRENT_LIST_DIR}/main.cpp)
target_link_libraries(talvenquirrel_cli PRIVATE tq_relay tq_warnings)
