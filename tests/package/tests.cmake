# The Debian package: cpack makes it from the install rules of a build configured for /usr (this
# one, or one of its own in package-usr/), dpkg -i installs it, and the installed tfind and a copy
# of it run in a terminal.
find_program(DPKG dpkg)
if(DPKG)
  add_test(NAME package.deb
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/check_deb.py
                   ${PROJECT_SOURCE_DIR} ${CMAKE_BINARY_DIR} ${CMAKE_COMMAND} ${CMAKE_CPACK_COMMAND})
  set_tests_properties(package.deb PROPERTIES LABELS e2e TIMEOUT 240 SKIP_RETURN_CODE 77
    ENVIRONMENT "TFIND_BUILD_DIR=${CMAKE_BINARY_DIR};PYTHONDONTWRITEBYTECODE=1"
    # The package lands in /usr: nothing else may install or remove it meanwhile.
    RESOURCE_LOCK dpkg)
endif()
