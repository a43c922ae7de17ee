# SNDPLAY.EXE beside FINDER.EXE, and the two cues, made by a generator at build time.

# The cue generator runs on the build machine and writes straight into the DOS directory.
add_executable(sndplay_make_cues ${CMAKE_CURRENT_SOURCE_DIR}/make_cues.cpp)
target_include_directories(sndplay_make_cues PRIVATE ${PROJECT_SOURCE_DIR})
tfind_set_warnings(sndplay_make_cues)

set(sndplay_cues ${TFIND_DOS_DIR}/ERROR_QX.WAV ${TFIND_DOS_DIR}/CONFE_QX.WAV)
add_custom_command(OUTPUT ${sndplay_cues}
  COMMAND sndplay_make_cues ${TFIND_DOS_DIR}
  DEPENDS sndplay_make_cues
  COMMENT "Making the sound cues ERROR_QX.WAV and CONFE_QX.WAV")
add_custom_target(sndplay_cues ALL DEPENDS ${sndplay_cues})

add_executable(sndplay_exe ${CMAKE_CURRENT_SOURCE_DIR}/sndplay.cpp)
target_link_libraries(sndplay_exe PRIVATE platform_real)
tfind_set_warnings(sndplay_exe)
tfind_layer(sndplay_exe sndplay)
set_target_properties(sndplay_exe PROPERTIES OUTPUT_NAME SNDPLAY.EXE SUFFIX ""
  RUNTIME_OUTPUT_DIRECTORY ${TFIND_DOS_DIR})
add_dependencies(sndplay_exe sndplay_cues)

# ALSA when its development package is there; without it the player only rings the bell.
find_package(PkgConfig QUIET)
if(PkgConfig_FOUND)
  pkg_check_modules(ALSA QUIET IMPORTED_TARGET alsa)
endif()
if(ALSA_FOUND)
  target_link_libraries(sndplay_exe PRIVATE PkgConfig::ALSA)
  target_compile_definitions(sndplay_exe PRIVATE TFIND_HAVE_ALSA=1)
else()
  message(STATUS "sndplay: ALSA not found, the sound player will ring the terminal bell only")
  target_compile_definitions(sndplay_exe PRIVATE TFIND_HAVE_ALSA=0)
endif()

install(TARGETS sndplay_exe RUNTIME DESTINATION ${TFIND_INSTALL_DOS_DIR})
install(FILES ${sndplay_cues} DESTINATION ${TFIND_INSTALL_DOS_DIR})
