target_link_libraries(pattern_bench PRIVATE pattern)
# the plain loops the production code is timed against live in the tests
target_sources(pattern_bench PRIVATE ${PROJECT_SOURCE_DIR}/tests/pattern/plain.cpp)
target_include_directories(pattern_bench PRIVATE ${PROJECT_SOURCE_DIR}/tests/pattern ${PROJECT_SOURCE_DIR}/pattern)
target_compile_definitions(pattern_bench PRIVATE PLUGIN_DIR="${PLUGIN_OUTPUT_DIRECTORY}")
add_dependencies(pattern_bench Chaoticon)
