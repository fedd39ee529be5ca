# What keeps the build cheap on a small machine: batched (unity) compilation, one set of
# precompiled common headers reused by every target, and a fast linker. Included from the
# top CMakeLists.txt before any target exists; velmor_apply_precompiled_headers() runs once
# after the last target is declared.
#
# `dev` (Debug), `ci` (optimised, `-O2 -g1`: line tables only, enough for stack traces),
# `strict` (`ci` with warnings as errors, compiled file by file without precompiled headers, so
# that it also catches a header that misses an include and what unity batches hide), `asan`
# (address and undefined-behaviour sanitizers). `scripts/test` uses `ci` when `CI` is set, else
# `dev`; `PRESET=<name>` picks another.
#
# CI runs `.ci/run` on a fresh clone, on a machine that may have two cores, and has to stay well
# inside its time limit. `scripts/ci-timing` measures exactly that (a fresh clone under `taskset
# -c 0,1`, no compiler cache): the wall time of configure, build and ctest, the build split into
# app, tests and the clang fuzz tree, and the ten slowest compiles and links; it warns once the
# run passes 45 minutes. What keeps the build cheap is in this file, on for every
# preset, so that what CI compiles is what everyone compiles:
#
# - Unity builds. Every target compiles its sources `VELMOR_UNITY_BATCH_SIZE` (8) at a time
#   (`CMAKE_UNITY_BUILD`), so new files are batched without anyone listing them. Sources of one
#   target therefore share a translation unit: two files of a target must not define the same
#   file-local name (a helper in an anonymous namespace, a `static`, a `using` alias to another
#   type). When two files need the same helper, it goes into a header of the room (as
#   `char_class.h`, `no_work.h` did); when the names only happen to collide, rename one. A file
#   that really cannot share a batch sets `set_source_files_properties(f.cpp PROPERTIES
#   SKIP_UNITY_BUILD_INCLUSION ON)`; a target that cannot be batched at all sets `UNITY_BUILD
#   OFF`. `-DVELMOR_UNITY_BUILD=OFF` builds file by file (how a clash is told from a real
#   error). Batched targets compile with `-Wno-subobject-linkage`: in a batch gcc reads each
#   source as an included file and reports anonymous-namespace types in its lambdas and
#   coroutine frames as if a header leaked them.
# - Precompiled headers. `velmor_pch_core` precompiles Qt Core, Gui and Network, QCoro's
#   task, nlohmann::json and the common standard headers; `velmor_pch_tests` the same and
#   GoogleTest. After the last target is declared, every target that takes the project's
#   warnings (`velmor_warnings`) and sees Qt Core reuses one of them (`REUSE_FROM`; the tests'
#   one when it sees GoogleTest), so a new library or test program gets it without a line of its
#   own. The compiler takes a precompiled header only if the macros it was made with are defined
#   the same way, which is why the holders define no more than Qt Core and GoogleTest do;
#   `-Winvalid-pch` says when a target cannot use it (an error under `strict`). A target sets
#   the property `VELMOR_NO_PCH` to keep out. Headers in the precompiled set are seen by every
#   file, so a missing include of one of them goes unnoticed, as it does between files of one
#   unity batch; the `strict` preset checks that.
# - Linker. mold if the compiler can use it, else lld (`scripts/bootstrap` installs lld),
#   else the default; `VELMOR_LINKER` picks one.
# - Test programs. One GoogleTest program per test folder (`tests/<subsystem>/`, or
#   `tests/<subsystem>/<room>/` where a subsystem has rooms), named after it
#   (`connection_tests`, `foundation_transport_tests`, ...): a new test file joins the folder's
#   `velmor_add_gtest` SOURCES, its libraries join LIBS and any compile definition it needs is
#   set on that program. A path the program opens (a fixture, a helper program the build made,
#   the source folder) is not a compile definition: it is a function of
#   `tests/support/test_paths.h`, which `velmor_test_paths(<program> <function> <path>...)`
#   defines for that program in a small generated source. ctest still lists and runs every case
#   on its own (`gtest_discover_tests`), so the test names do not depend on the program. A
#   program of its own only where one process cannot hold the cases together: its own `main`
#   (`foundation_desktop_platform_tests` runs a `QApplication`), state set before anything runs
#   (`foundation_text_dst_tests` sets the time zone) or a process-wide registry that other cases
#   of the folder fill differently (`shell_route_extra_codec_tests`). Say why in a comment
#   beside it.
# - Fuzz tree. The clang tree builds only what the fuzz programs link (`engine`,
#   `app/foundation`, `tests/fuzz`), with line tables only.
# - Compiler cache. With ccache as the launcher (`scripts/test` sets it when installed),
#   clones anywhere on the machine share one cache, as long as no compile names the clone's
#   folder: ccache makes the paths of include folders and sources relative to the source folder,
#   `-fmacro-prefix-map` does so for `__FILE__`, no compile definition holds a path (Qt's test
#   library's two are taken off `Qt6::Test`), and `cmake/fresh-pch.sh` removes a precompiled
#   header before it is made again (the compiler would read the old one, and the cache would key
#   the new one, and every compile reading it, on the old one's bytes). What misses in every
#   clone: the QML compiled ahead of time and resource files (they hold the sources'
#   modification times) and the clang tree (its precompiled headers hold paths).

option(VELMOR_UNITY_BUILD "Compile each target's sources in batches (unity build)" ON)
set(VELMOR_UNITY_BATCH_SIZE 8 CACHE STRING "Sources per unity batch")
option(VELMOR_PCH "Precompile the common heavy headers once and reuse them in every target" ON)
set(VELMOR_LINKER "auto" CACHE STRING "Linker: auto (mold, else lld, else the compiler's), mold, lld or default")
set_property(CACHE VELMOR_LINKER PROPERTY STRINGS auto mold lld default)

# Unity: every target created from here on compiles its sources VELMOR_UNITY_BATCH_SIZE at a
# time. A source that cannot share a batch sets SKIP_UNITY_BUILD_INCLUSION; a target that
# must not be batched sets UNITY_BUILD OFF.
if(VELMOR_UNITY_BUILD)
  set(CMAKE_UNITY_BUILD ON)
  set(CMAKE_UNITY_BUILD_BATCH_SIZE ${VELMOR_UNITY_BATCH_SIZE})
endif()

# Compiler cache. scripts/test makes ccache the compiler launcher when it is installed
# (CMAKE_CXX_COMPILER_LAUNCHER, or the environment variable of that name at the first
# configure). The cache stays where ccache keeps it (CCACHE_DIR, by default ~/.cache/ccache),
# outside the clone, so every clone on the machine shares it. For a clone elsewhere to hit
# what another clone stored, and for compiles that read the shared precompiled headers to
# be cached at all, the launcher runs ccache with:
#   base_dir   the source folder: paths inside the clone are hashed as relative ones;
#   hash_dir   off: the build folder's path (in the line tables) does not split the cache;
#   sloppiness pch_defines and time_macros, as ccache needs them to cache a compile that
#              takes a precompiled header, and the include files' times, which a fresh
#              clone always has new.
# A precompiled header's own compile would read the one an earlier build left (the cache
# then keys the new header on the old one, and the compiler does not write the same bytes
# twice), so cmake/fresh-pch.sh removes it first: every build folder then keys its headers,
# and every compile that reads them, as a fresh clone does.
# __FILE__ (every test's TEST macro) names the source as the unity batch includes it, by its
# absolute path, which would split the cache by clone; the sources are named from the source
# folder instead (-fmacro-prefix-map), in every build alike.
# clang writes a time stamp into a precompiled header, which ccache cannot cache: off.
# VELMOR_COMPILER_CACHE: the cache program the launcher wraps, or empty.
add_compile_options("-fmacro-prefix-map=${PROJECT_SOURCE_DIR}/=")
# For the same reason no compile definition names the clone's folder: Qt's test library
# would give every compile that links it its build and source folders (for QFINDTESTDATA,
# which no test here uses), and the tests take their paths from a generated source of their
# own (velmor_test_paths(), cmake/VelmorTesting.cmake).
if(TARGET Qt6::Test)
  get_target_property(velmor_qt_test_definitions Qt6::Test INTERFACE_COMPILE_DEFINITIONS)
  list(FILTER velmor_qt_test_definitions EXCLUDE REGEX "^QT_TESTCASE_(BUILD|SOURCE)DIR=")
  set_target_properties(Qt6::Test PROPERTIES INTERFACE_COMPILE_DEFINITIONS "${velmor_qt_test_definitions}")
endif()
set(VELMOR_COMPILER_CACHE "")
if(CMAKE_CXX_COMPILER_LAUNCHER MATCHES "(^|/)ccache$")
  set(VELMOR_COMPILER_CACHE "${CMAKE_CXX_COMPILER_LAUNCHER}")
endif()
if(VELMOR_COMPILER_CACHE)
  find_program(VELMOR_ENV_PROGRAM env REQUIRED)
  set(CMAKE_CXX_COMPILER_LAUNCHER
    "${VELMOR_ENV_PROGRAM}" "CCACHE_BASEDIR=${PROJECT_SOURCE_DIR}" "CCACHE_NOHASHDIR=true"
    "CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime"
    "${PROJECT_SOURCE_DIR}/cmake/fresh-pch.sh" "${VELMOR_COMPILER_CACHE}")
  if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    add_compile_options("SHELL:-Xclang -fno-pch-timestamp")
  endif()
  message(STATUS "Compiler cache: ${VELMOR_COMPILER_CACHE}")
endif()

# Linker: the first of mold and lld the compiler can drive.
include(CheckLinkerFlag)
set(_velmor_linker "")
if(VELMOR_LINKER STREQUAL "auto")
  foreach(candidate mold lld)
    check_linker_flag(CXX "-fuse-ld=${candidate}" VELMOR_LINKER_${candidate}_WORKS)
    if(VELMOR_LINKER_${candidate}_WORKS)
      set(_velmor_linker ${candidate})
      break()
    endif()
  endforeach()
elseif(VELMOR_LINKER MATCHES "^(mold|lld)$")
  set(_velmor_linker ${VELMOR_LINKER})
elseif(NOT VELMOR_LINKER STREQUAL "default")
  message(FATAL_ERROR "VELMOR_LINKER must be auto, mold, lld or default, not ${VELMOR_LINKER}")
endif()
if(_velmor_linker)
  add_link_options(-fuse-ld=${_velmor_linker})
  message(STATUS "Linker: ${_velmor_linker}")
endif()
# Every program and library: optimised symbol tables, and a shared library only where the
# target calls into it, so a start loads and relocates nothing it does not use. Where a
# library is needed without being called, the target says so (--no-as-needed around it).
add_link_options(LINKER:-O1 LINKER:--as-needed)
# The parts of functions the compiler marks cold (error and unwinding paths) and the code
# that only runs at load go to output sections of their own, not between the hot code: the
# pages a run maps then hold more of the code it runs (the app library's resident code
# falls by about 1.3 MB).
check_linker_flag(CXX "LINKER:-z,keep-text-section-prefix" VELMOR_LINKER_KEEPS_TEXT_PREFIX)
if(VELMOR_LINKER_KEEPS_TEXT_PREFIX)
  add_link_options(LINKER:-z,keep-text-section-prefix)
endif()

# Precompiled headers. Two holder targets build them: velmor_pch_core (Qt Core, Gui and
# Network, QCoro, nlohmann::json and the standard library) and velmor_pch_tests (the same
# and GoogleTest). Every other target that sees Qt Core reuses one of them: the tests'
# when it sees GoogleTest, else the core one. A compiler takes a precompiled header only
# when the macros it was made with are defined alike, so the holders carry no more than
# what every such target has (Qt Core's and GoogleTest's own definitions); -Winvalid-pch
# reports a target that cannot take it. Only targets with the project's warnings
# (velmor_warnings) and the default symbol visibility take part, as the holders have
# them too. A target sets the property VELMOR_NO_PCH to keep out.
set(_velmor_pch_common
  <algorithm> <chrono> <exception> <functional> <map> <memory> <optional> <stdexcept>
  <string> <utility> <vector>
  <QByteArray> <QCoreApplication> <QDateTime> <QDir> <QFile> <QHash> <QList> <QObject>
  <QPointer> <QSet> <QString> <QStringList> <QTimer> <QUrl> <QVariant> <QVariantMap>
  <QColor> <QImage>
  <QNetworkAccessManager> <QNetworkReply> <QSslSocket>
  <QCoroTask>
  <nlohmann/json.hpp>
)
# Libraries whose headers are in the list, for their include folders.
set(_velmor_pch_libraries Qt6::Core Qt6::Gui Qt6::Network QCoro6::Core nlohmann_json::nlohmann_json)

function(_velmor_pch_holder name)
  set(stub "${CMAKE_BINARY_DIR}/CMakeFiles/${name}.cpp")
  if(NOT EXISTS "${stub}")
    file(WRITE "${stub}" "// Holds the precompiled headers other targets reuse.\n")
  endif()
  add_library(${name} STATIC "${stub}")
  # Macros: Qt Core's (and GoogleTest's) only; the other libraries give include folders.
  target_link_libraries(${name} PRIVATE Qt6::Core ${ARGN})
  foreach(lib IN LISTS _velmor_pch_libraries)
    target_include_directories(${name} SYSTEM PRIVATE $<TARGET_PROPERTY:${lib},INTERFACE_INCLUDE_DIRECTORIES>)
  endforeach()
  set_target_properties(${name} PROPERTIES AUTOMOC OFF AUTOUIC OFF AUTORCC OFF UNITY_BUILD OFF)
  # -Wpedantic changes what the compiler predefines, so the holders warn like our targets.
  velmor_warnings(${name})
endfunction()

# The targets whose usage requirements reach <target>: its own links and, through them,
# the interface links of each, leaving out link-only entries.
function(_velmor_usage_closure target out)
  set(seen "")
  set(queue "${target}")
  set(first TRUE)
  while(queue)
    list(POP_FRONT queue item)
    if(TARGET "${item}")
      get_target_property(real "${item}" ALIASED_TARGET)
      if(real)
        set(item "${real}")
      endif()
    endif()
    if(item IN_LIST seen)
      continue()
    endif()
    list(APPEND seen "${item}")
    if(NOT TARGET "${item}")
      continue()
    endif()
    set(links "")
    if(first)
      get_target_property(own "${item}" LINK_LIBRARIES)
      if(own)
        list(APPEND links ${own})
      endif()
      set(first FALSE)
    endif()
    get_target_property(iface "${item}" INTERFACE_LINK_LIBRARIES)
    if(iface)
      list(APPEND links ${iface})
    endif()
    foreach(link IN LISTS links)
      # Scope markers of links added from another folder, and generator expressions.
      if(link MATCHES "^::@" OR link MATCHES "\\$<")
        continue()
      endif()
      list(APPEND queue "${link}")
    endforeach()
  endwhile()
  set(${out} "${seen}" PARENT_SCOPE)
endfunction()

function(_velmor_targets_under dir out)
  get_property(targets DIRECTORY "${dir}" PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY "${dir}" PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    _velmor_targets_under("${sub}" more)
    list(APPEND targets ${more})
  endforeach()
  set(${out} "${targets}" PARENT_SCOPE)
endfunction()

function(velmor_apply_precompiled_headers)
  if(NOT VELMOR_PCH)
    return()
  endif()
  _velmor_pch_holder(velmor_pch_core)
  target_precompile_headers(velmor_pch_core PRIVATE ${_velmor_pch_common})
  set(have_tests FALSE)
  if(VELMOR_BUILD_TESTS AND NOT VELMOR_FUZZING)
    # The tests found GoogleTest in their own folder; its targets are needed here too.
    find_package(GTest REQUIRED)
  endif()
  if(TARGET GTest::gtest)
    _velmor_pch_holder(velmor_pch_tests GTest::gtest)
    target_precompile_headers(velmor_pch_tests PRIVATE ${_velmor_pch_common} <gtest/gtest.h>)
    set(have_tests TRUE)
  endif()

  _velmor_targets_under("${PROJECT_SOURCE_DIR}" targets)
  foreach(target IN LISTS targets)
    if(target MATCHES "^velmor_pch_")
      continue()
    endif()
    get_target_property(type ${target} TYPE)
    if(NOT type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|EXECUTABLE|OBJECT_LIBRARY)$")
      continue()
    endif()
    get_target_property(opt_out ${target} VELMOR_NO_PCH)
    if(opt_out)
      continue()
    endif()
    # Symbols hidden by default: the headers would have to be read under that rule too
    # (clang refuses the mix outright), so such a target reads them itself.
    get_target_property(visibility ${target} CXX_VISIBILITY_PRESET)
    if(visibility AND NOT visibility STREQUAL "default")
      continue()
    endif()
    # Only targets of ours (velmor_warnings); generated QML plugin targets compile differently.
    get_target_property(options ${target} COMPILE_OPTIONS)
    if(NOT "-Wpedantic" IN_LIST options)
      continue()
    endif()
    _velmor_usage_closure(${target} closure)
    if(NOT "Qt6::Core" IN_LIST closure)
      continue()
    endif()
    if(have_tests AND "GTest::gtest" IN_LIST closure)
      set(holder velmor_pch_tests)
    else()
      set(holder velmor_pch_core)
    endif()
    target_precompile_headers(${target} REUSE_FROM ${holder})
    # Should the compiler refuse the precompiled header, the headers it names still resolve.
    foreach(lib IN LISTS _velmor_pch_libraries)
      target_include_directories(${target} SYSTEM PRIVATE $<TARGET_PROPERTY:${lib},INTERFACE_INCLUDE_DIRECTORIES>)
    endforeach()
    target_compile_options(${target} PRIVATE -Winvalid-pch)
  endforeach()
endfunction()
