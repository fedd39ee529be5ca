# Runs one libFuzzer program for a bounded time over a fresh copy of its seed corpus.
# New inputs and crash artefacts go under WORK in the build tree; the seeds are never
# written to. Called by ctest as: cmake -DFUZZER=.. -DSEEDS=.. -DWORK=.. -DSECONDS=..
# -DINPUT_TIMEOUT=.. -P run_libfuzzer.cmake
if(NOT DEFINED MAX_LEN)
  set(MAX_LEN 65536)
endif()
foreach(var FUZZER SEEDS WORK SECONDS INPUT_TIMEOUT)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "run_libfuzzer: ${var} is not set")
  endif()
endforeach()
if(NOT EXISTS "${FUZZER}")
  message(FATAL_ERROR "run_libfuzzer: ${FUZZER} is missing; build the velmor_fuzzers_clang target first")
endif()

file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/corpus" "${WORK}/artifacts")
file(COPY "${SEEDS}/" DESTINATION "${WORK}/corpus")

execute_process(
  COMMAND "${FUZZER}"
    -max_total_time=${SECONDS}
    -timeout=${INPUT_TIMEOUT}
    # Room for nesting past every depth limit (512 levels) and for long texts; a target
    # may ask for more (MAX_LEN).
    -max_len=${MAX_LEN}
    -print_final_stats=1
    "-artifact_prefix=${WORK}/artifacts/"
    "${WORK}/corpus"
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  file(GLOB artifacts "${WORK}/artifacts/*")
  message(FATAL_ERROR "run_libfuzzer: ${FUZZER} failed (${rc}); inputs that broke it: ${artifacts}")
endif()
