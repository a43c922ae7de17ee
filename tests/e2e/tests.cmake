# End-to-end tests: each tests/e2e/test_*.py runs the built programs in tmux.
find_package(Python3 COMPONENTS Interpreter REQUIRED)
file(GLOB e2e_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/test_*.py)
foreach(t IN LISTS e2e_tests)
  get_filename_component(name ${t} NAME_WE)
  add_test(NAME e2e.${name}
           COMMAND ${Python3_EXECUTABLE} -m unittest -v ${name}
           WORKING_DIRECTORY ${CMAKE_CURRENT_LIST_DIR})
  # The screens the tests expect are UTF-8 ones: a UTF-8 locale whatever the caller's (the tests
  # of other locales set their own).
  set_tests_properties(e2e.${name} PROPERTIES LABELS e2e TIMEOUT 240
    ENVIRONMENT "TFIND_BUILD_DIR=${CMAKE_BINARY_DIR};PYTHONDONTWRITEBYTECODE=1;LC_ALL=C.UTF-8")
endforeach()
