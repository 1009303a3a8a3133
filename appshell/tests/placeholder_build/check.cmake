# cmake -DAPPSHELL_DIR=<appshell> -DGEN=<appshell-gen> -DWORK=<scratch folder>
#       -DGENERATOR=<generator> -P check.cmake
#
# Configures the probe program without built pages and generates its context:
# the configure must stay within the project (no look at the rest of the file
# system) and warn, and the generated context must hold the placeholder page
# and nothing else.
get_filename_component(fixture ${CMAKE_CURRENT_LIST_DIR} ABSOLUTE)

# A failing run may print the whole file system; the start says enough.
function(fail what text)
  string(SUBSTRING "${text}" 0 3000 start)
  message(FATAL_ERROR "${what}:\n${start}")
endfunction()
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})

execute_process(
  COMMAND ${CMAKE_COMMAND} -S ${fixture} -B ${WORK} -G ${GENERATOR}
          -DAPPSHELL_DIR=${APPSHELL_DIR} -DAPPSHELL_GEN=${GEN}
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 60)
if(NOT rc EQUAL 0)
  fail("configuring without built pages failed (${rc})" "${out}\n${err}")
endif()
# CMake wraps a warning's text at word boundaries (where depends on the
# length of the path in it), so blanks are compared as one.
string(REGEX REPLACE "[ \t\r\n]+" " " err_flat "${err}")
if(NOT err_flat MATCHES "has no index.html \\(build the pages first\\); embedding a placeholder page")
  fail("no warning about the missing pages" "${err}")
endif()

set(generated product/probe_context/build_probe_context.cpp)
execute_process(
  COMMAND ${CMAKE_COMMAND} --build ${WORK} --target ${generated}
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 60)
if(NOT rc EQUAL 0)
  fail("generating the context failed (${rc})" "${out}\n${err}")
endif()

file(READ ${WORK}/${generated} source)
file(SIZE ${APPSHELL_DIR}/tools/placeholder-dist/index.html page_size)
string(REGEX MATCHALL "\\{\"/[^\"]*\", [a-z_0-9]+, [0-9]+u, [0-9]+u\\}" assets "${source}")
set(expected_entry "^\\{\"/index.html\", [a-z_0-9]+, [0-9]+u, ${page_size}u\\}$")
list(LENGTH assets count)
if(NOT count EQUAL 1 OR NOT assets MATCHES "${expected_entry}")
  message(FATAL_ERROR "expected the placeholder page (${page_size} bytes) alone, found ${count}: ${assets}")
endif()
message(STATUS "the placeholder page is embedded")
