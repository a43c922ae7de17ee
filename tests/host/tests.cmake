# The launcher's own tests link its pure part.
target_link_libraries(host_launcher_test PRIVATE host_launcher)
target_link_libraries(host_default_options_test PRIVATE host_launcher)
target_link_libraries(host_state_file_test PRIVATE host_launcher)
