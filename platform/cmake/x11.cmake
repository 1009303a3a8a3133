# X11 window operations (src/linux/x11_gtk_*.cpp) need GTK 3, Xlib and XShape.
# They form their own library so that programs without windows (the console
# relay) do not link GTK; the pure parts (region spans) stay in tq_platform.
pkg_check_modules(TQ_X11 REQUIRED IMPORTED_TARGET gtk+-3.0 x11 xext)

file(GLOB TQ_PLATFORM_X11_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/linux/x11_gtk_*.cpp)
get_target_property(tq_platform_sources tq_platform SOURCES)
list(REMOVE_ITEM tq_platform_sources ${TQ_PLATFORM_X11_SOURCES})
set_target_properties(tq_platform PROPERTIES SOURCES "${tq_platform_sources}")

add_library(tq_platform_x11 STATIC ${TQ_PLATFORM_X11_SOURCES})
target_link_libraries(tq_platform_x11 PUBLIC tq_platform PkgConfig::TQ_X11 PRIVATE tq_warnings)

if(TQ_BUILD_TESTS)
  # Test support: a private Xvfb display with an EWMH window manager (openbox).
  add_library(tq_test_xsession STATIC ${CMAKE_CURRENT_SOURCE_DIR}/tests/x11/support/xsession.cpp)
  target_include_directories(tq_test_xsession PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/tests/x11/support)
  target_link_libraries(tq_test_xsession PUBLIC tq_platform_x11 PkgConfig::TQ_X11 PRIVATE tq_warnings)

  # These tests start their own display, so they are end-to-end tests.
  file(GLOB TQ_PLATFORM_X11_TESTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/x11/*_test.cpp)
  if(TQ_PLATFORM_X11_TESTS)
    tq_add_gtest(platform_x11_tests SOURCES ${TQ_PLATFORM_X11_TESTS} LIBS tq_test_xsession LABELS e2e TIMEOUT 60)
  endif()
endif()
