include(GoogleTest)
find_package(GTest REQUIRED)

# velmor_add_gtest(<name> SOURCES <files...> LIBS <targets...>)
# One GoogleTest program, linked with the offscreen Qt test main; each case becomes a ctest.
function(velmor_add_gtest name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;PROPERTIES" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE test_support ${ARG_LIBS})
  velmor_warnings(${name})
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    NO_PRETTY_VALUES
    DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QT_LOGGING_RULES=qt.qpa.*=false" TIMEOUT 120
      ${ARG_PROPERTIES})
endfunction()
