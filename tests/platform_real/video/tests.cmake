# The renderer is checked against a real terminal emulator: libvterm reads what it writes.
find_package(PkgConfig REQUIRED)
pkg_check_modules(VTERM REQUIRED IMPORTED_TARGET vterm)
target_link_libraries(platform_real_video_renderer_test PRIVATE PkgConfig::VTERM)
