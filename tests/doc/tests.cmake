# The manual page renders without a warning and names every option of tfind --help.
if(TFIND_MAN_PAGE)
  add_test(NAME doc.man_page
           COMMAND ${CMAKE_CURRENT_LIST_DIR}/check_man.sh ${TFIND_MAN_PAGE} $<TARGET_FILE:tfind>)
  set_tests_properties(doc.man_page PROPERTIES LABELS doc)
endif()
