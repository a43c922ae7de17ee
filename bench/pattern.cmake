# The pattern search alone, previous against current (bench/pattern_bench.cpp); run by hand on a
# large tree, it is no test.
add_executable(pattern_bench ${CMAKE_CURRENT_LIST_DIR}/pattern_bench.cpp)
target_link_libraries(pattern_bench PRIVATE messages find_pattern_reference)
target_include_directories(pattern_bench PRIVATE ${PROJECT_SOURCE_DIR})
tfind_set_warnings(pattern_bench)
set_target_properties(pattern_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
