# keyprobe: prints what the real keyboard BIOS and mouse driver make of the terminal's input;
# the end-to-end key tests drive it in tmux.
add_executable(keyprobe ${CMAKE_CURRENT_LIST_DIR}/keyprobe.cpp)
target_link_libraries(keyprobe PRIVATE platform_real platform_fake)
target_include_directories(keyprobe PRIVATE ${PROJECT_SOURCE_DIR})
set_target_properties(keyprobe PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
tfind_set_warnings(keyprobe)
