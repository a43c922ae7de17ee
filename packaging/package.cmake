# The Debian package of the installed tree (cpack -G DEB in a build directory configured for
# /usr), and the files every installed tree carries for it: the copyright with the licence and
# the changelog in share/doc/tfind/.

# The project's address: the package's maintainer, and the one the changelog and the copyright
# file name (the manual page names it too, and its test holds it to this one).
set(TFIND_CONTACT "The tfind developers <maintainers@tfind.dev>")

set(tfind_doc ${CMAKE_INSTALL_DATADIR}/doc/tfind)
# Debian's rule for documentation: gzip -9n, so that the bytes depend on the text alone (no name,
# no time stamp).
set(tfind_changelog_gz ${CMAKE_BINARY_DIR}/packaging/changelog.gz)
add_custom_command(OUTPUT ${tfind_changelog_gz}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/packaging
  COMMAND gzip -9n -c ${CMAKE_CURRENT_LIST_DIR}/changelog > ${tfind_changelog_gz}
  DEPENDS ${CMAKE_CURRENT_LIST_DIR}/changelog
  COMMENT "Compressing the changelog")
add_custom_target(package_changelog ALL DEPENDS ${tfind_changelog_gz})
install(FILES ${CMAKE_CURRENT_LIST_DIR}/copyright ${tfind_changelog_gz} DESTINATION ${tfind_doc})

# A stripped install (cpack strips, as does cmake --install --strip) also drops what strip alone
# keeps and no program reads: the compilers' notes in .comment and .note.
if(CMAKE_STRIP)
  set(tfind_programs ${CMAKE_INSTALL_BINDIR}/$<TARGET_FILE_NAME:tfind>)
  foreach(program finder_exe sndplay_exe)
    if(TARGET ${program})
      list(APPEND tfind_programs ${TFIND_INSTALL_DOS_DIR}/$<TARGET_FILE_NAME:${program}>)
    endif()
  endforeach()
  install(CODE "
    if(CMAKE_INSTALL_DO_STRIP)
      foreach(program ${tfind_programs})
        execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
                                \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/\${program}\"
                        RESULT_VARIABLE stripped)
        if(NOT stripped EQUAL 0)
          message(FATAL_ERROR \"cannot strip \${program}\")
        endif()
      endforeach()
    endif()")
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tfind)
set(CPACK_PACKAGE_VENDOR "The tfind developers")
set(CPACK_PACKAGE_CONTACT "${TFIND_CONTACT}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "find a file in a text-mode dialog and print its path")
# The extended description under the summary (cpack puts the summary first): lines of at most
# 79 characters, for cpack gives each a leading blank.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "tfind opens a file-finding dialog in the terminal: type a wildcard and a
text the files must contain, watch the list fill while the tree is searched,
pick a file with the cursor keys, and tfind prints its path, so that it can
feed an editor, a script or a pipe.

The dialog is a DOS program that tfind runs on a DOS machine of its own in
the terminal. Key bindings for bash, zsh and fish insert a picked path on the
command line or change to its directory.")
# The package installs under the prefix the build was configured for, the one whose DOS
# directory path is compiled into tfind: configure with -DCMAKE_INSTALL_PREFIX=/usr for it.
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
