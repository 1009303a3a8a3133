# Session-end notice (signals and logind on the system bus): its own library
# because it needs GIO, which the console relay's use of tq_platform does not.
pkg_check_modules(TQ_GIO REQUIRED IMPORTED_TARGET gio-2.0 gio-unix-2.0)
add_library(tq_platform_session STATIC ${CMAKE_CURRENT_SOURCE_DIR}/src/linux/session/session_end.cpp)
target_link_libraries(tq_platform_session PUBLIC tq_platform PRIVATE PkgConfig::TQ_GIO tq_warnings)

if(TQ_BUILD_TESTS)
  tq_add_gtest(platform_session_tests
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/session/session_end_test.cpp
    LIBS tq_platform_session PkgConfig::TQ_GIO)
endif()
