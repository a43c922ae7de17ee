# The folders are the architecture, and a folder's library declares which folders lie below it
# (its links). These checks hold every #include "..." of a folder's sources and headers to that:
# a header of a folder its library does not link, directly or through the libraries it links,
# fails the build, so that a wrong-way include cannot creep in unnoticed.

# Marks target as the library (or program) of folder (relative to the project's root); headers
# in that folder are checked with the first target that names it.
function(tfind_layer target folder)
  set_property(GLOBAL APPEND PROPERTY TFIND_LAYERED_TARGETS ${target})
  set_target_properties(${target} PROPERTIES TFIND_FOLDER ${folder})
endfunction()

# The folders whose headers target may include: its own and those of every layered target it
# links, directly or through them.
function(tfind_visible_folders target out)
  set(seen)
  set(todo ${target})
  set(folders)
  while(todo)
    list(POP_FRONT todo t)
    if(NOT TARGET ${t} OR t IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${t})
    get_target_property(folder ${t} TFIND_FOLDER)
    if(folder)
      list(APPEND folders ${folder})
    endif()
    get_target_property(type ${t} TYPE)
    set(links)
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(direct ${t} LINK_LIBRARIES)
      if(direct)
        list(APPEND links ${direct})
      endif()
    endif()
    get_target_property(interface ${t} INTERFACE_LINK_LIBRARIES)
    if(interface)
      list(APPEND links ${interface})
    endif()
    foreach(l IN LISTS links)
      if(TARGET ${l})
        list(APPEND todo ${l})
      endif()
    endforeach()
  endwhile()
  list(REMOVE_DUPLICATES folders)
  set(${out} ${folders} PARENT_SCOPE)
endfunction()

# Called once every target is defined: one check per layered target, run by the build before
# the target is compiled, and again whenever one of its files changes.
function(tfind_check_layers)
  get_property(targets GLOBAL PROPERTY TFIND_LAYERED_TARGETS)
  set(headers_checked)
  foreach(t IN LISTS targets)
    get_target_property(folder ${t} TFIND_FOLDER)
    tfind_visible_folders(${t} visible)
    get_target_property(sources ${t} SOURCES)
    set(files)
    foreach(s IN LISTS sources)
      if(NOT IS_ABSOLUTE ${s})
        get_target_property(dir ${t} SOURCE_DIR)
        set(s ${dir}/${s})
      endif()
      list(APPEND files ${s})
    endforeach()
    if(NOT folder IN_LIST headers_checked)
      list(APPEND headers_checked ${folder})
      file(GLOB headers CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${folder}/*.h)
      list(APPEND files ${headers})
    endif()
    set(stamp ${CMAKE_BINARY_DIR}/layers/${t}.checked)
    string(REPLACE ";" "|" visible_arg "${visible}")
    string(REPLACE ";" "|" files_arg "${files}")
    add_custom_command(OUTPUT ${stamp}
      COMMAND ${CMAKE_COMMAND} -DTARGET=${t} -DROOT=${PROJECT_SOURCE_DIR}
              "-DVISIBLE=${visible_arg}" "-DFILES=${files_arg}" -DSTAMP=${stamp}
              -P ${PROJECT_SOURCE_DIR}/cmake/CheckLayers.cmake
      DEPENDS ${files} ${PROJECT_SOURCE_DIR}/cmake/CheckLayers.cmake
      COMMENT "Checking the includes of ${t} against its links" VERBATIM)
    add_custom_target(${t}_layers DEPENDS ${stamp})
    add_dependencies(${t} ${t}_layers)
  endforeach()
endfunction()
