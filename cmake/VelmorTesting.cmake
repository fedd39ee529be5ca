include(GoogleTest)
find_package(GTest REQUIRED)

# velmor_add_gtest(<name> SOURCES <files...> LIBS <targets...> [PROPERTIES <name value>...])
# One GoogleTest program, linked with the offscreen Qt test main; each case becomes a ctest,
# labelled with the program's name (ctest -L '^<name>$' runs one program's cases), with a
# time-out of two minutes unless PROPERTIES sets another.
# The discovered tests' properties reach set_tests_properties() as one flat list, so a
# value must not be a list itself: one variable per property here.
function(velmor_add_gtest name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;PROPERTIES" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE test_support ${ARG_LIBS})
  velmor_warnings(${name})
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    NO_PRETTY_VALUES
    DISCOVERY_TIMEOUT 60
    PROPERTIES
      ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
      ENVIRONMENT_MODIFICATION "QT_LOGGING_RULES=set:qt.qpa.*=false"
      LABELS ${name}
      TIMEOUT 120
      ${ARG_PROPERTIES})
endfunction()
