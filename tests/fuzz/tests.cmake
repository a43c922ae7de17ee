# Fuzz targets: tests/fuzz/<name>_fuzz.cpp with a seed corpus in tests/fuzz/corpus/<name>/.
# With TFIND_FUZZ (clang) each becomes a libFuzzer executable; always, a replay executable runs
# the target over its corpus under ctest, so the corpus is replayed in every build.
file(GLOB fuzz_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*_fuzz.cpp)
set(fuzz_libs app host_launcher platform_real platform_fake)

# libFuzzer is steered by the edges it sees. -fsanitize=fuzzer on a target's own file sees only
# that file: the system's code it calls stays dark, so a run finds no new path after its seeds.
# The libraries the targets reach are instrumented for coverage too (no libFuzzer linked into
# them: the other programs of the build keep their own main; the sanitizer runtime takes the
# callbacks).
if(TFIND_FUZZ AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  foreach(lib platform ${TFIND_PLATFORM_REAL_ROOMS} platform_fake console widgets messages app)
    target_compile_options(${lib} PRIVATE -fsanitize=fuzzer-no-link)
  endforeach()
endif()

# The seeds made from the tests' case tables (table_seeds.py): the tables must still read.
find_package(Python3 COMPONENTS Interpreter REQUIRED)
add_test(NAME fuzz_seeds COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/table_seeds.py --check)
set_tests_properties(fuzz_seeds PROPERTIES LABELS fuzz)

add_library(fuzz_replay_main STATIC ${CMAKE_CURRENT_LIST_DIR}/replay_main.cpp)
tfind_set_warnings(fuzz_replay_main)

foreach(src IN LISTS fuzz_sources)
  get_filename_component(name ${src} NAME_WE)
  string(REGEX REPLACE "_fuzz$" "" corpus_name ${name})
  set(corpus ${CMAKE_CURRENT_LIST_DIR}/corpus/${corpus_name})

  add_executable(${name}_replay ${src})
  target_link_libraries(${name}_replay PRIVATE fuzz_replay_main ${fuzz_libs})
  target_include_directories(${name}_replay PRIVATE ${PROJECT_SOURCE_DIR})
  tfind_set_warnings(${name}_replay)
  add_test(NAME fuzz_replay.${corpus_name} COMMAND ${name}_replay ${corpus})
  set_tests_properties(fuzz_replay.${corpus_name} PROPERTIES LABELS fuzz)

  if(TFIND_FUZZ AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    add_executable(${name} ${src})
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_libraries(${name} PRIVATE ${fuzz_libs})
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
    tfind_set_warnings(${name})
    # A short run from the corpus: finds the easy crashes in every CI run. New inputs go to a
    # scratch directory in the build tree (the first corpus directory), never into the sources.
    set(scratch ${CMAKE_CURRENT_BINARY_DIR}/fuzz_scratch/${corpus_name})
    file(MAKE_DIRECTORY ${scratch})
    add_test(NAME fuzz_run.${corpus_name}
             COMMAND ${name} -runs=20000 -max_len=512 ${scratch} ${corpus})
    set_tests_properties(fuzz_run.${corpus_name} PROPERTIES LABELS fuzz)
  endif()
endforeach()
