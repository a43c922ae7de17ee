# One place that sets the warnings of every target.
function(tfind_set_warnings target)
  target_compile_options(${target} PRIVATE
    -Wall -Wextra -Wshadow -Wconversion -Wsign-conversion
    -Wold-style-cast -Woverloaded-virtual -Wnull-dereference -Wimplicit-fallthrough
    # g++ 12 reports "literal" + std::string as an overlapping memcpy in optimised builds
    # (a known false positive of -Wrestrict).
    $<$<CXX_COMPILER_ID:GNU>:-Wno-restrict>)
endfunction()

# A library made of every source in its folder (the folder is the unit): the current source
# directory, or DIRECTORY below it. Its includes are held to its links (Layers.cmake).
function(tfind_folder_library name)
  cmake_parse_arguments(ARG "" "DIRECTORY" "DEPENDS;SOURCES_EXCLUDE" ${ARGN})
  set(dir ${CMAKE_CURRENT_SOURCE_DIR})
  if(ARG_DIRECTORY)
    set(dir ${dir}/${ARG_DIRECTORY})
  endif()
  file(GLOB sources CONFIGURE_DEPENDS ${dir}/*.cpp)
  foreach(ex IN LISTS ARG_SOURCES_EXCLUDE)
    list(FILTER sources EXCLUDE REGEX "${ex}")
  endforeach()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_DEPENDS})
  tfind_set_warnings(${name})
  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${dir})
  tfind_layer(${name} ${folder})
endfunction()
