# The search under churn: bench's search_driver on a tree another process changes all the time.
# Built with the benchmarks only (TFIND_BENCH), as the driver is.
if(TFIND_BENCH)
  find_package(Python3 COMPONENTS Interpreter REQUIRED)
  add_test(NAME churn COMMAND ${Python3_EXECUTABLE} -m unittest -v churn_test
           WORKING_DIRECTORY ${CMAKE_CURRENT_LIST_DIR})
  set_tests_properties(churn PROPERTIES LABELS churn TIMEOUT 240
    ENVIRONMENT "TFIND_BUILD_DIR=${CMAKE_BINARY_DIR};PYTHONDONTWRITEBYTECODE=1")
endif()
