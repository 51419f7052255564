target_compile_definitions(ensemble_bench PRIVATE PLUGIN_DIR="${PLUGIN_OUTPUT_DIRECTORY}")
add_dependencies(ensemble_bench Ensemble Auditioner Evolvarium)
