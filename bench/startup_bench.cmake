target_compile_definitions(startup_bench PRIVATE PATCHRUN_BIN="${PROJECT_BINARY_DIR}/bin/patchrun"
                           PD_DIR="${PROJECT_BINARY_DIR}/pd")
add_dependencies(startup_bench patchrun plugins)
