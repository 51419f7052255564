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
  target_link_options(${name} PRIVATE -Wl,--no-undefined)
endfunction()
