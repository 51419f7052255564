target_compile_definitions(pitchwarden_bench PRIVATE PLUGIN_DIR="${PLUGIN_OUTPUT_DIRECTORY}")
add_dependencies(pitchwarden_bench Pitchwarden)
