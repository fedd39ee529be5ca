# Benchmarks of hot paths (Google Benchmark).
#
#   velmor_add_benchmark(<name> SOURCES <files...> LIBS <targets...>)
#
# builds the program <name>_bench (with Google Benchmark's main) and a ctest "bench.<name>"
# that runs it briefly, so it keeps building and running. Its numbers are for people to
# read; nothing asserts them. For real figures run the program from an optimised build.
find_package(benchmark REQUIRED)

set(VELMOR_BENCH_MIN_TIME 0.01 CACHE STRING "--benchmark_min_time for the bench.* ctests, in seconds")

function(velmor_add_benchmark name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  if(NOT ARG_SOURCES)
    message(FATAL_ERROR "velmor_add_benchmark(${name}): SOURCES is required")
  endif()
  add_executable(${name}_bench ${ARG_SOURCES})
  target_link_libraries(${name}_bench PRIVATE benchmark::benchmark_main ${ARG_LIBS})
  velmor_warnings(${name}_bench)
  add_test(NAME bench.${name}
    COMMAND ${name}_bench --benchmark_min_time=${VELMOR_BENCH_MIN_TIME})
  set_tests_properties(bench.${name} PROPERTIES TIMEOUT 300 LABELS bench)
endfunction()
