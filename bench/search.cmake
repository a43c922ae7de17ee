# The headless search driver and the two comparisons built on it (bench/walk.sh, bench/scan.sh).
# The scripts are run by hand on a large tree; they are no tests.
add_executable(search_driver ${CMAKE_CURRENT_LIST_DIR}/search_driver.cpp)
target_link_libraries(search_driver PRIVATE app host_launcher platform_real)
target_include_directories(search_driver PRIVATE ${PROJECT_SOURCE_DIR})
tfind_set_warnings(search_driver)
set_target_properties(search_driver PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
