# The Windows tree (cross-compiled with cmake/mingw-w64-x86_64.cmake, run
# under Wine): the platform layer's Windows forms, the console relay
# talvenquirrel_cli.exe, the shell's HUD window commands and engine stop, the
# updater's installer hand-off, and their tests. The desktop shell itself is
# not built here: its web view host for Windows needs a runtime and SDK that
# are not to be had on this build machine.
#
# Each area keeps its Windows list in a win32.cmake beside its own
# CMakeLists.txt; this file sets up what they share.

find_package(Threads REQUIRED)

# nlohmann/json is header-only: taken from the build machine's /usr/include
# through a folder that links only it, so that no other host header can
# shadow the cross compiler's own.
set(TQ_HOST_HEADERS ${CMAKE_BINARY_DIR}/host-headers)
file(MAKE_DIRECTORY ${TQ_HOST_HEADERS})
if(NOT EXISTS ${TQ_HOST_HEADERS}/nlohmann)
  file(CREATE_LINK /usr/include/nlohmann ${TQ_HOST_HEADERS}/nlohmann SYMBOLIC)
endif()
add_library(tq_nlohmann_json INTERFACE)
target_include_directories(tq_nlohmann_json SYSTEM INTERFACE ${TQ_HOST_HEADERS})
add_library(nlohmann_json::nlohmann_json ALIAS tq_nlohmann_json)

# Test programs run under Wine on a terminal of their own (the pseudo
# console needs one), their output kept out of Wine's terminal console.
set(CMAKE_CROSSCOMPILING_EMULATOR ${PROJECT_SOURCE_DIR}/scripts/lib/wine-test)

if(TQ_BUILD_TESTS)
  # GoogleTest from Debian's source package, built with this toolchain.
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
  include(GoogleTest)
  enable_testing()

  # Every Windows test program shares one main: it keeps the console it was
  # started on for the tests that run programs on a console, and writes the
  # test output to the file named by TQ_WIN_TEST_LOG.
  add_library(tq_win_test_main STATIC ${PROJECT_SOURCE_DIR}/tests/support/win32/test_main.cpp)
  target_include_directories(tq_win_test_main PUBLIC ${PROJECT_SOURCE_DIR}/tests/support/win32)
  target_link_libraries(tq_win_test_main PUBLIC GTest::gtest GTest::gmock PRIVATE tq_warnings)
endif()

# tq_add_win_gtest(<name> SOURCES ... [LIBS ...] [TIMEOUT s])
# One test program; each TEST becomes a ctest test (discovered under Wine at
# test time). The program is also listed in windows-tests.txt, which
# scripts/test runs once per program.
function(tq_add_win_gtest name)
  if(NOT TQ_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} tq_win_test_main tq_warnings)
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT ${T_TIMEOUT})
  set_property(GLOBAL APPEND PROPERTY TQ_WIN_TEST_TARGETS ${name})
endfunction()

include(${PROJECT_SOURCE_DIR}/platform/win32.cmake)
include(${PROJECT_SOURCE_DIR}/shell/src/lib/win32.cmake)
include(${PROJECT_SOURCE_DIR}/shell/src/cli/relay/win32.cmake)
include(${PROJECT_SOURCE_DIR}/shell/tests/relay/win32.cmake)
include(${PROJECT_SOURCE_DIR}/tests/relay/win32.cmake)
include(${PROJECT_SOURCE_DIR}/appshell/src/plugins/updater/win32.cmake)

get_property(tq_win_tests GLOBAL PROPERTY TQ_WIN_TEST_TARGETS)
set(tq_win_test_list "")
foreach(t ${tq_win_tests})
  string(APPEND tq_win_test_list "$<TARGET_FILE:${t}>\n")
endforeach()
file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/windows-tests.txt CONTENT "${tq_win_test_list}")
add_custom_target(tq_windows_tests)
if(tq_win_tests)
  add_dependencies(tq_windows_tests ${tq_win_tests})
endif()
