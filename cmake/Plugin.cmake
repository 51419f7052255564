# add_plugin(NAME SOURCES... [LIBS lib...])
# Builds NAME.so into build/plugins: a module exporting ext_main, linked with
# the host API library and carrying the library attach routine.
function(add_plugin name)
  cmake_parse_arguments(P "" "OUTPUT_DIRECTORY" "SOURCES;LIBS" ${ARGN})
  add_library(${name} MODULE ${P_SOURCES})
  target_link_libraries(${name} PRIVATE hostapi host_attach ${P_LIBS})
  if(NOT P_OUTPUT_DIRECTORY)
    set(P_OUTPUT_DIRECTORY ${PLUGIN_OUTPUT_DIRECTORY})
    add_dependencies(plugins ${name})
  endif()
  set_target_properties(${name} PROPERTIES
    PREFIX ""
    LIBRARY_OUTPUT_DIRECTORY ${P_OUTPUT_DIRECTORY})
  # every symbol must resolve at link time, except with clang's sanitizers,
  # whose runtimes live in the executable that loads the plug-in
  if(NOT (SANITIZE AND CMAKE_CXX_COMPILER_ID MATCHES "Clang"))
    target_link_options(${name} PRIVATE -Wl,--no-undefined)
  endif()
endfunction()
