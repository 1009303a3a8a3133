# appshell_add_context(<target>
#   MANIFEST <file> CAPABILITIES <dir> DIST <dir> FUNCTION <name> [DEV])
#
# A static library <target> with `appshell::Result<appshell::Context> <name>()`
# (header "<name>.hpp"), generated from the manifest, the capability folder
# and the built pages. When the pages folder has not been built yet, a
# placeholder page is embedded and a warning says so; the library is
# regenerated once the folder appears. DEV builds load the pages from the
# manifest's development address instead.
function(appshell_add_context target)
  # Found from this file, wherever the function is called from (a variable
  # set when the file was included would not be seen in other folders).
  set(placeholder_dist ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/../tools/placeholder-dist)
  cmake_parse_arguments(A "DEV" "MANIFEST;CAPABILITIES;DIST;FUNCTION" "" ${ARGN})
  foreach(required MANIFEST CAPABILITIES DIST FUNCTION)
    if(NOT A_${required})
      message(FATAL_ERROR "appshell_add_context: ${required} is required")
    endif()
  endforeach()
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${target})
  # Watch the real folder even while it is missing, so that it is picked up.
  file(GLOB_RECURSE dist_files CONFIGURE_DEPENDS ${A_DIST}/*)
  set(dist ${A_DIST})
  if(NOT EXISTS ${A_DIST}/index.html)
    message(WARNING "${target}: ${A_DIST} has no index.html (build the pages first); embedding a placeholder page")
    set(dist ${placeholder_dist})
    file(GLOB_RECURSE placeholder_files ${dist}/*)
    list(APPEND dist_files ${placeholder_files})
  endif()
  file(GLOB capability_files CONFIGURE_DEPENDS ${A_CAPABILITIES}/*.json)
  get_filename_component(manifest_dir ${A_MANIFEST} DIRECTORY)
  file(GLOB icon_files CONFIGURE_DEPENDS ${manifest_dir}/icons/*.png)
  set(dev_flag)
  if(A_DEV)
    set(dev_flag --dev)
  endif()
  add_custom_command(
    OUTPUT ${out}/${A_FUNCTION}.cpp ${out}/${A_FUNCTION}.hpp
    COMMAND appshell-gen --manifest ${A_MANIFEST} --capabilities ${A_CAPABILITIES} --dist ${dist}
            --out ${out} --function ${A_FUNCTION} ${dev_flag}
    DEPENDS appshell-gen ${A_MANIFEST} ${capability_files} ${dist_files} ${icon_files}
    COMMENT "Generating the application context ${target}"
    VERBATIM)
  add_library(${target} STATIC ${out}/${A_FUNCTION}.cpp)
  target_include_directories(${target} PUBLIC ${out})
  target_link_libraries(${target} PUBLIC appshell_core)
endfunction()
