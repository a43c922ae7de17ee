# Each header compiles on its own: one generated translation unit per header that includes it
# twice (once for what it needs, once more for its include guard), so that no header depends on
# what its includer happened to include first.
file(GLOB_RECURSE lint_headers CONFIGURE_DEPENDS RELATIVE ${PROJECT_SOURCE_DIR}
     ${PROJECT_SOURCE_DIR}/app/*.h ${PROJECT_SOURCE_DIR}/console/*.h
     ${PROJECT_SOURCE_DIR}/widgets/*.h ${PROJECT_SOURCE_DIR}/messages/*.h
     ${PROJECT_SOURCE_DIR}/platform/*.h ${PROJECT_SOURCE_DIR}/host/*.h
     ${PROJECT_SOURCE_DIR}/sndplay/*.h ${PROJECT_SOURCE_DIR}/tests/*.h)
set(lint_sources)
foreach(header IN LISTS lint_headers)
  string(MAKE_C_IDENTIFIER "${header}" id)
  set(tu ${CMAKE_CURRENT_BINARY_DIR}/header_lint/${id}.cpp)
  file(CONFIGURE OUTPUT ${tu} CONTENT "#include \"${header}\"\n#include \"${header}\"\n")
  list(APPEND lint_sources ${tu})
endforeach()
add_library(header_lint OBJECT ${lint_sources})
target_include_directories(header_lint PRIVATE ${PROJECT_SOURCE_DIR})
# The test headers use GoogleTest; nothing is linked, only the include paths are needed.
target_link_libraries(header_lint PRIVATE GTest::gtest GTest::gmock)
tfind_set_warnings(header_lint)
