# The rooms' views: each room's views are a QML module of their own, compiled ahead of time.
# A room whose C++ holds QML types lists its views in that module (qt_add_qml_module); a room
# whose C++ holds none declares a module of views only:
#
#   velmor_add_views(<target> URI <uri> DEPENDENCIES <uri>... QML_FILES <file>... USES <target>...)
#
# DEPENDENCIES names the modules the views import (tests/layering checks that every import of
# one of the tree's modules is declared); USES the targets of those modules, each linked with
# its plugin, so that whoever loads the views gets them.
function(velmor_add_views target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "URI" "DEPENDENCIES;QML_FILES;USES")
  string(REPLACE "." "/" path "${arg_URI}")
  qt_add_library(${target} STATIC)
  qt_add_qml_module(${target}
    URI ${arg_URI}
    VERSION 1.0
    DEPENDENCIES ${arg_DEPENDENCIES}
    OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/qml/${path}
    QML_FILES ${arg_QML_FILES}
  )
  target_link_libraries(${target} PRIVATE Qt6::Quick)
  foreach(used ${arg_USES})
    target_link_libraries(${target} PUBLIC ${used} ${used}plugin)
  endforeach()
endfunction()

# The C++ that qmlcachegen writes for a module's views is not the room's own code: the room's
# warnings are not asked of it (it shadows its own parameters in places).
function(velmor_quiet_compiled_views target)
  get_target_property(sources ${target} SOURCES)
  list(FILTER sources INCLUDE REGEX "/\\.rcc/qmlcache/.*\\.cpp$")
  if(NOT sources)
    message(FATAL_ERROR "${target} has no compiled views to quiet")
  endif()
  set_source_files_properties(${sources} TARGET_DIRECTORY ${target} PROPERTIES COMPILE_OPTIONS "-Wno-shadow")
endfunction()
