target_compile_definitions(keyledger_bench PRIVATE PLUGIN_DIR="${PLUGIN_OUTPUT_DIRECTORY}")
add_dependencies(keyledger_bench Keyledger)
