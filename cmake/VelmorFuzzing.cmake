# Fuzz targets: every decoder of outside bytes has one.
#
#   velmor_add_fuzzer(<name> SOURCES <files...> LIBS <targets...> CORPUS <dir>)
#
# SOURCES define  extern "C" int LLVMFuzzerTestOneInput(const uint8_t*, size_t)  (and may
# define LLVMFuzzerInitialize). Each fuzzer is built twice:
#
# - <name>_replay, with the project's compiler and a small main that runs every file of
#   the corpus through the target; ctest "fuzz.<name>.replay". Always there, so the seeds
#   and any crash input saved beside them keep being checked.
# - <name>, a real libFuzzer program, in a separate clang build tree of this project
#   configured with VELMOR_FUZZING=ON (coverage instrumentation has to reach the code under
#   test, so the libraries are compiled again there). ctest "fuzz.<name>.libfuzzer" runs it
#   for a bounded time over a copy of the seeds in the build tree.
#
# The clang tree builds only the "velmor_fuzzers" target and what it depends on.

set(VELMOR_FUZZ_SECONDS 15 CACHE STRING "How long each libFuzzer ctest fuzzes, in seconds")
set(VELMOR_FUZZ_INPUT_TIMEOUT 5 CACHE STRING "libFuzzer -timeout for one input, in seconds")
option(VELMOR_FUZZ_WITH_CLANG "Build real libFuzzer programs in a clang build tree when clang is usable" ON)


if(VELMOR_FUZZING)
  # This is the clang tree itself: instrument everything for coverage and addresses; only
  # the fuzz programs get libFuzzer's main.
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "VELMOR_FUZZING needs clang++ (CMAKE_CXX_COMPILER=clang++)")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address -fno-omit-frame-pointer -O1 -gline-tables-only)
  add_link_options(-fsanitize=address)
  if(NOT TARGET velmor_fuzzers)
    add_custom_target(velmor_fuzzers)
  endif()
endif()

# Is there a clang++ that links -fsanitize=fuzzer? Checked once, the answer cached.
function(_velmor_find_libfuzzer)
  if(DEFINED CACHE{VELMOR_LIBFUZZER_CXX})
    return()
  endif()
  find_program(_velmor_clangxx NAMES clang++ clang++-16 clang++-15 clang++-14)
  set(found "")
  if(_velmor_clangxx)
    set(probe_dir "${CMAKE_BINARY_DIR}/CMakeFiles/velmor-libfuzzer-probe")
    file(MAKE_DIRECTORY "${probe_dir}")
    file(WRITE "${probe_dir}/probe.cpp"
      "#include <cstddef>\n#include <cstdint>\n"
      "extern \"C\" int LLVMFuzzerTestOneInput(const uint8_t*, size_t) { return 0; }\n")
    execute_process(
      COMMAND "${_velmor_clangxx}" -fsanitize=fuzzer,address probe.cpp -o probe
      WORKING_DIRECTORY "${probe_dir}"
      RESULT_VARIABLE rc OUTPUT_QUIET ERROR_QUIET)
    if(rc EQUAL 0)
      set(found "${_velmor_clangxx}")
    endif()
  endif()
  if(found)
    message(STATUS "libFuzzer: ${found}")
  else()
    message(STATUS "libFuzzer: not available (needs clang++ and libclang-rt-dev); only corpus replays are built")
  endif()
  set(VELMOR_LIBFUZZER_CXX "${found}" CACHE INTERNAL "clang++ able to link libFuzzer programs")
endfunction()

# Sets up the clang build tree once. Called by the first velmor_add_fuzzer of the main tree.
function(_velmor_add_clang_tree)
  if(TARGET velmor_fuzzers_clang OR NOT VELMOR_FUZZ_WITH_CLANG)
    return()
  endif()
  _velmor_find_libfuzzer()
  if(NOT VELMOR_LIBFUZZER_CXX)
    return()
  endif()
  include(ExternalProject)
  set(tree "${CMAKE_BINARY_DIR}/fuzz-clang")
  ExternalProject_Add(velmor_fuzzers_clang
    SOURCE_DIR "${PROJECT_SOURCE_DIR}"
    BINARY_DIR "${tree}"
    PREFIX "${CMAKE_BINARY_DIR}/fuzz-clang-stamp"
    DOWNLOAD_COMMAND ""
    UPDATE_COMMAND ""
    # Debug keeps assertions on; the fuzzing mode adds -O1 so the fuzzers still run fast.
    CMAKE_ARGS
      -DCMAKE_CXX_COMPILER=${VELMOR_LIBFUZZER_CXX}
      -DCMAKE_BUILD_TYPE=Debug
      -DVELMOR_FUZZING=ON
    CMAKE_CACHE_ARGS
      "-DCMAKE_PREFIX_PATH:STRING=${CMAKE_PREFIX_PATH}"
      # The same compiler cache as this tree (cmake/VelmorBuild.cmake), or none.
      "-DCMAKE_CXX_COMPILER_LAUNCHER:STRING=${VELMOR_COMPILER_CACHE}"
    BUILD_COMMAND ${CMAKE_COMMAND} --build "${tree}" --target velmor_fuzzers
    INSTALL_COMMAND ""
    # Its own build system tracks the sources; running it each time is a cheap no-op.
    BUILD_ALWAYS ON)
  set_property(GLOBAL PROPERTY VELMOR_FUZZ_CLANG_TREE "${tree}")
endfunction()

function(velmor_add_fuzzer name)
  cmake_parse_arguments(ARG "" "CORPUS;MAX_LEN" "SOURCES;LIBS" ${ARGN})
  if(NOT ARG_MAX_LEN)
    set(ARG_MAX_LEN 65536)
  endif()
  if(NOT ARG_SOURCES)
    message(FATAL_ERROR "velmor_add_fuzzer(${name}): SOURCES is required")
  endif()
  if(NOT ARG_CORPUS)
    message(FATAL_ERROR "velmor_add_fuzzer(${name}): CORPUS is required")
  endif()
  get_filename_component(corpus "${ARG_CORPUS}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
  if(NOT IS_DIRECTORY "${corpus}")
    message(FATAL_ERROR "velmor_add_fuzzer(${name}): corpus folder ${corpus} does not exist")
  endif()

  if(VELMOR_FUZZING)
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS})
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    velmor_warnings(${name})
    add_dependencies(velmor_fuzzers ${name})
    return()
  endif()

  if(NOT TARGET velmor_fuzz_replay_main)
    add_library(velmor_fuzz_replay_main STATIC "${PROJECT_SOURCE_DIR}/tests/fuzz/support/replay_main.cpp")
    velmor_warnings(velmor_fuzz_replay_main)
  endif()
  add_executable(${name}_replay ${ARG_SOURCES})
  target_link_libraries(${name}_replay PRIVATE velmor_fuzz_replay_main ${ARG_LIBS})
  velmor_warnings(${name}_replay)
  add_test(NAME fuzz.${name}.replay COMMAND ${name}_replay "${corpus}")
  set_tests_properties(fuzz.${name}.replay PROPERTIES TIMEOUT 120 LABELS fuzz)

  _velmor_add_clang_tree()
  get_property(tree GLOBAL PROPERTY VELMOR_FUZZ_CLANG_TREE)
  if(tree)
    set(work "${CMAKE_CURRENT_BINARY_DIR}/${name}.libfuzzer")
    add_test(NAME fuzz.${name}.libfuzzer
      COMMAND ${CMAKE_COMMAND}
        "-DFUZZER=${tree}/bin/${name}"
        "-DSEEDS=${corpus}"
        "-DWORK=${work}"
        "-DSECONDS=${VELMOR_FUZZ_SECONDS}"
        "-DINPUT_TIMEOUT=${VELMOR_FUZZ_INPUT_TIMEOUT}"
        "-DMAX_LEN=${ARG_MAX_LEN}"
        -P "${PROJECT_SOURCE_DIR}/tests/fuzz/support/run_libfuzzer.cmake")
    math(EXPR limit "${VELMOR_FUZZ_SECONDS} + 120")
    set_tests_properties(fuzz.${name}.libfuzzer PROPERTIES TIMEOUT ${limit} LABELS fuzz)
  endif()
endfunction()
