# The updater's installer hand-off for Windows. The rest of the updater
# (release feed over libcurl, minisign through libsodium) has no Windows
# build here: neither library is packaged for mingw-w64 in Debian.
add_library(appshell_updater_installer STATIC ${CMAKE_CURRENT_LIST_DIR}/windows_installer.cpp)
target_include_directories(appshell_updater_installer PUBLIC ${PROJECT_SOURCE_DIR}/appshell/include)
target_link_libraries(appshell_updater_installer
  PUBLIC tq_platform nlohmann_json::nlohmann_json
  PRIVATE advapi32 shell32 tq_warnings)

set(TQ_UPDATER_TESTS ${PROJECT_SOURCE_DIR}/shell/tests/updater/win32)
tq_add_win_gtest(updater_installer_win_tests
  SOURCES ${TQ_UPDATER_TESTS}/installer_test.cpp
  LIBS appshell_updater_installer advapi32)
if(TARGET updater_installer_win_tests)
  add_executable(updater_installer_probe ${TQ_UPDATER_TESTS}/installer_probe.cpp)
  target_link_options(updater_installer_probe PRIVATE -municode)
  target_link_libraries(updater_installer_probe PRIVATE tq_warnings)
  set_target_properties(updater_installer_win_tests updater_installer_probe PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/updater)
  add_dependencies(updater_installer_win_tests updater_installer_probe)
endif()
