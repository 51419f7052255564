if(NOT TARGET studio_core)
  # no studio in this build (its libraries are missing): nothing to measure
  set_target_properties(studio_bench PROPERTIES EXCLUDE_FROM_ALL TRUE)
  return()
endif()
target_link_libraries(studio_bench PRIVATE studio_core)
target_compile_definitions(studio_bench PRIVATE PLUGIN_DIR="${PLUGIN_OUTPUT_DIRECTORY}")
add_dependencies(studio_bench plugins patchrun_wav)
