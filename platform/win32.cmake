# The platform layer's Windows forms (src/win32) with the shared sources
# (src/common), and their tests, which run under Wine.
file(GLOB TQ_PLATFORM_WIN32_SOURCES CONFIGURE_DEPENDS
  ${CMAKE_CURRENT_LIST_DIR}/src/common/*.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/win32/*.cpp)
add_library(tq_platform STATIC ${TQ_PLATFORM_WIN32_SOURCES})
target_include_directories(tq_platform PUBLIC ${CMAKE_CURRENT_LIST_DIR}/include)
target_link_libraries(tq_platform
  PUBLIC Threads::Threads
  PRIVATE bcrypt comctl32 dwmapi gdi32 user32 shell32 advapi32 tq_warnings)

file(GLOB TQ_PLATFORM_WIN32_TESTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/tests/win32/*_test.cpp)
if(TQ_PLATFORM_WIN32_TESTS)
  tq_add_win_gtest(platform_win_tests SOURCES ${TQ_PLATFORM_WIN32_TESTS} LIBS tq_platform gdi32 user32)
endif()

if(TQ_BUILD_TESTS AND TARGET platform_win_tests)
  # Helpers beside the test program: processes to stop, and a taskkill.exe
  # that the normal tree kill finds before the system's.
  add_executable(process_helper ${CMAKE_CURRENT_LIST_DIR}/tests/win32/process_helper.cpp)
  add_executable(fake_taskkill ${CMAKE_CURRENT_LIST_DIR}/tests/win32/fake_taskkill.cpp)
  foreach(t process_helper fake_taskkill)
    target_link_options(${t} PRIVATE -municode)
    target_link_libraries(${t} PRIVATE tq_warnings)
  endforeach()
  target_link_libraries(process_helper PRIVATE tq_platform)
  set_target_properties(fake_taskkill PROPERTIES OUTPUT_NAME taskkill)
  set_target_properties(platform_win_tests process_helper fake_taskkill PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/platform)
  add_dependencies(platform_win_tests process_helper fake_taskkill)
endif()
