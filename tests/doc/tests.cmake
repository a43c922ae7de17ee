# The manual page renders without a warning, names every option of tfind --help and every
# environment variable the programs and the shell scripts read, and gives the project's address.
if(TFIND_MAN_PAGE)
  add_test(NAME doc.man_page
           COMMAND ${CMAKE_CURRENT_LIST_DIR}/check_man.sh ${TFIND_MAN_PAGE} $<TARGET_FILE:tfind>
                   ${PROJECT_SOURCE_DIR} "${TFIND_CONTACT}")
  set_tests_properties(doc.man_page PROPERTIES LABELS doc)
endif()
