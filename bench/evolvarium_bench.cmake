target_link_libraries(evolvarium_bench PRIVATE evolvarium_breed)
# the plain loops the production searches are compared with live in the tests
target_sources(evolvarium_bench PRIVATE ${PROJECT_SOURCE_DIR}/tests/pattern/plain.cpp)
target_include_directories(evolvarium_bench PRIVATE ${PROJECT_SOURCE_DIR}/tests/pattern
  ${PROJECT_SOURCE_DIR}/tests/evolvarium ${PROJECT_SOURCE_DIR}/pattern)
