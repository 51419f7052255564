target_link_libraries(pattern_bench PRIVATE pattern)
target_compile_definitions(pattern_bench PRIVATE PLUGIN_DIR="${PLUGIN_OUTPUT_DIRECTORY}")
add_dependencies(pattern_bench Chaoticon)
