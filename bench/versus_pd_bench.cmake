target_compile_definitions(versus_pd_bench PRIVATE PATCHRUN_BIN="${PROJECT_BINARY_DIR}/bin/patchrun"
                           PD_DIR="${PROJECT_BINARY_DIR}/pd")
add_dependencies(versus_pd_bench patchrun plugins)
if(TARGET pd_externals)
  add_dependencies(versus_pd_bench pd_externals)
endif()
