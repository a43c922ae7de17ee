# The idle driver behind bench/idle.sh: the real machine's idle loop on a terminal. The script is
# run by hand (it needs a terminal, and takes 5 s); it is no test.
add_executable(idle_driver ${CMAKE_CURRENT_LIST_DIR}/idle_driver.cpp)
target_link_libraries(idle_driver PRIVATE platform_real)
target_include_directories(idle_driver PRIVATE ${PROJECT_SOURCE_DIR})
tfind_set_warnings(idle_driver)
set_target_properties(idle_driver PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
