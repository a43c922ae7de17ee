# One place that sets the warnings of every target.
function(tfind_set_warnings target)
  target_compile_options(${target} PRIVATE
    -Wall -Wextra -Wshadow -Wconversion -Wsign-conversion
    -Wold-style-cast -Woverloaded-virtual -Wnull-dereference -Wimplicit-fallthrough
    # g++ 12 reports "literal" + std::string as an overlapping memcpy in optimised builds
    # (a known false positive of -Wrestrict).
    $<$<CXX_COMPILER_ID:GNU>:-Wno-restrict>)
endfunction()

# A library made of every source in its folder (the folder is the unit).
function(tfind_folder_library name)
  cmake_parse_arguments(ARG "" "" "DEPENDS;SOURCES_EXCLUDE" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  foreach(ex IN LISTS ARG_SOURCES_EXCLUDE)
    list(FILTER sources EXCLUDE REGEX "${ex}")
  endforeach()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_DEPENDS})
  tfind_set_warnings(${name})
endfunction()
