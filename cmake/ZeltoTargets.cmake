# Build speed. -DZELTO_PCH=ON makes every library and test suite precompile the heavy standard headers
# (the test suites GoogleTest and GoogleMock too) once per target. It is off by default because it makes
# a clean build slower: with the sanitizer builds' full debug information each precompiled header was
# about 100 MB and reading it cost a small source file more than parsing the headers it saves (the
# foundation's files: 3.6-4.3 s of CPU with it, 1.9-2.6 s without), and with line tables only (-g1) and
# the tests at -O0 the strings suite's 15 files still took 120 s of CPU with it against 91 s without.
# Unity batches (ZELTO_UNITY_BATCH files compiled as one) are taken per target, by the UNITY keyword of
# its zelto_layer or zelto_add_test_suite call: most folders define helpers of the same name in
# anonymous namespaces of different files, which clash once batched. -DZELTO_UNITY=OFF turns the
# batches off everywhere (worth it while hunting a compile error); a single source file is kept out of
# its target's batches with the SKIP_UNITY_BUILD_INCLUSION source property.
option(ZELTO_PCH "Precompile the heavy standard and third-party headers of every target" OFF)
option(ZELTO_UNITY "Compile the targets that ask for it in unity batches" ON)
set(ZELTO_UNITY_BATCH 8 CACHE STRING "Source files per unity batch")
set(ZELTO_PCH_HEADERS
    <algorithm> <array> <atomic> <chrono> <cmath> <cstdint> <cstdio> <cstdlib> <cstring> <deque>
    <filesystem> <functional> <limits> <map> <memory> <mutex> <optional> <set> <string> <string_view>
    <thread> <unordered_map> <utility> <vector>)
set(ZELTO_TEST_PCH_HEADERS <gtest/gtest.h> <gmock/gmock.h>)
# The linker: lld (Debian package lld) links the large sanitizer test programs in well under half the
# processor time of the default linker; without it the compiler's default linker is used.
include(CheckLinkerFlag)
check_linker_flag(CXX -fuse-ld=lld ZELTO_HAVE_LLD)
if(ZELTO_HAVE_LLD)
  add_link_options(-fuse-ld=lld)
endif()
# A target's sources compile as soon as its own inputs are ready, without waiting for the static
# libraries it links; only the link waits for them.
set(CMAKE_OPTIMIZE_DEPENDENCIES ON)

# The test suites' own code (and the test support) can be compiled with options of its own, added after
# the build type's. The sanitizer presets compile it at -O0: the tests' sources are more than half of
# what a clean build compiles, optimising their large test bodies costs the most time per file, and the
# layers they test stay optimised as the build type says.
set(ZELTO_TEST_FLAGS "" CACHE STRING "Compile options added to the test suites' own sources")
function(zelto_test_flags target)
  separate_arguments(flags UNIX_COMMAND "${ZELTO_TEST_FLAGS}")
  target_compile_options(${target} PRIVATE ${flags})
endfunction()

# zelto_speed_up(target [UNITY] [HEADERS header...]): the precompiled headers and unity batches above.
function(zelto_speed_up target)
  cmake_parse_arguments(ARG "UNITY" "" "HEADERS" ${ARGN})
  if(ZELTO_PCH)
    target_precompile_headers(${target} PRIVATE ${ZELTO_PCH_HEADERS} ${ARG_HEADERS})
  endif()
  if(ZELTO_UNITY AND ARG_UNITY)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${ZELTO_UNITY_BATCH})
  endif()
endfunction()

# zelto_layer(folder [USES folder...] [LIBS lib...]): the static library of every .cpp directly in
# src/<folder>, linked with the layers it may use and with its third-party libraries. The layer table in
# src/CMakeLists.txt is the one list of which folder may include which: scripts/check-layers.py reads the
# same calls and refuses an include that reaches a folder outside a layer's closure of USES.
function(zelto_layer_target out folder)
  if(folder MATCHES "^foundation/(.*)$")
    set(name "zelto_${CMAKE_MATCH_1}")
  else()
    string(REPLACE "/" "_" name "zelto_${folder}")
  endif()
  set(${out} ${name} PARENT_SCOPE)
endfunction()

function(zelto_layer folder)
  cmake_parse_arguments(ARG "UNITY" "" "USES;LIBS" ${ARGN})
  zelto_layer_target(name ${folder})
  set_property(GLOBAL APPEND PROPERTY ZELTO_LAYERS ${folder})
  file(GLOB srcs CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/${folder}/*.cpp)
  if(srcs)
    add_library(${name} STATIC ${srcs})
    target_compile_options(${name} PRIVATE ${ZELTO_LAYER_FLAGS})
    set(scope PUBLIC)
    if(ARG_UNITY)
      zelto_speed_up(${name} UNITY)
    else()
      zelto_speed_up(${name})
    endif()
  else()
    add_library(${name} INTERFACE)
    set(scope INTERFACE)
  endif()
  target_include_directories(${name} ${scope} ${PROJECT_SOURCE_DIR}/src)
  foreach(use ${ARG_USES})
    zelto_layer_target(dep ${use})
    target_link_libraries(${name} ${scope} ${dep})
  endforeach()
  target_link_libraries(${name} ${scope} ${ARG_LIBS})
endfunction()

# zelto_included_targets(out file...): the libraries the given files need, found from their includes. A
# project header ("net/kvnx/kvnx_packet.h") names the layer of the longest layer folder its path starts
# with; a test header (beside the including file or below tests/) is read in turn, and a header of
# tests/support whose .cpp is a support library of its own ("support/command_units.h") names that library.
function(zelto_included_targets out)
  get_property(layers GLOBAL PROPERTY ZELTO_LAYERS)
  set(queue ${ARGN})
  set(seen)
  set(targets)
  while(queue)
    list(POP_FRONT queue file)
    if(file IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${file})
    get_filename_component(dir ${file} DIRECTORY)
    file(STRINGS ${file} lines REGEX "^#include \"[^\"]+\"")
    foreach(line ${lines})
      string(REGEX REPLACE "^#include \"([^\"]+)\".*$" "\\1" header "${line}")
      set(support_lib)
      if(header MATCHES "^support/([^/]+)\\.h$")
        set(support_lib zelto_test_${CMAKE_MATCH_1})
      endif()
      if(support_lib AND TARGET ${support_lib})
        list(APPEND targets ${support_lib})
      elseif(EXISTS ${dir}/${header})
        get_filename_component(header_path ${dir}/${header} ABSOLUTE)
        list(APPEND queue ${header_path})
      elseif(EXISTS ${PROJECT_SOURCE_DIR}/tests/${header})
        list(APPEND queue ${PROJECT_SOURCE_DIR}/tests/${header})
      else()
        get_filename_component(folder ${header} DIRECTORY)
        while(folder AND NOT folder IN_LIST layers)
          get_filename_component(folder ${folder} DIRECTORY)
        endwhile()
        if(folder)
          zelto_layer_target(target ${folder})
          list(APPEND targets ${target})
        endif()
      endif()
    endforeach()
  endwhile()
  if(targets)
    list(REMOVE_DUPLICATES targets)
  endif()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# zelto_copy_beside(target folder file...): copies the files into <folder> below the programs' folder
# (bin/), again whenever one changes, before <target> is built. Programs and test suites find what they
# ship or use there, beside their executable, wherever the build folder is.
function(zelto_copy_beside target folder)
  set(outputs)
  foreach(file ${ARGN})
    get_filename_component(name ${file} NAME)
    set(out ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/${folder}/${name})
    add_custom_command(OUTPUT ${out} COMMAND ${CMAKE_COMMAND} -E copy ${file} ${out} DEPENDS ${file} VERBATIM)
    list(APPEND outputs ${out})
  endforeach()
  string(MAKE_C_IDENTIFIER "${target}_beside_${folder}" copy)
  add_custom_target(${copy} DEPENDS ${outputs})
  add_dependencies(${target} ${copy})
endfunction()

# zelto_add_test_suite(name folder [UNITY] [DEPS ...] [PROPERTIES ...]): one GoogleTest executable of
# every .cpp directly in tests/<folder>, its tests labelled <folder>; the files of tests/<folder>/fixtures
# (stand-in programs and the like) are copied to bin/fixtures/<folder>/ with it; compiled in unity batches with UNITY
# or when <folder> is in the list ZELTO_UNITY_SUITES. It links the libraries in DEPS (the
# layer it tests), the layers and support libraries its sources include, and nothing else, so a suite
# links (and waits for) only what it tests.
function(zelto_add_test_suite name folder)
  cmake_parse_arguments(ARG "UNITY" "" "DEPS;PROPERTIES" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/${folder}/*.cpp)
  file(GLOB headers CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/${folder}/*.h)
  add_executable(${name} ${srcs})
  if(ARG_UNITY OR folder IN_LIST ZELTO_UNITY_SUITES)
    zelto_speed_up(${name} UNITY HEADERS ${ZELTO_TEST_PCH_HEADERS})
  else()
    zelto_speed_up(${name} HEADERS ${ZELTO_TEST_PCH_HEADERS})
  endif()
  zelto_test_flags(${name})
  # Every test starts the program anew: as a position-dependent program it skips the hundreds of
  # thousands of start-up relocations a position-independent one with the sanitizers' globals needs.
  target_link_options(${name} PRIVATE -no-pie)
  zelto_included_targets(included ${srcs} ${headers})
  target_link_libraries(${name} PRIVATE zelto_test_support ${ARG_DEPS} ${included} GTest::gmock)
  file(GLOB fixtures LIST_DIRECTORIES false CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/${folder}/fixtures/*)
  if(fixtures)
    zelto_copy_beside(${name} fixtures/${folder} ${fixtures})
  endif()
  # Files in folders below fixtures/ keep their folders.
  file(GLOB_RECURSE nested CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/${folder}/fixtures/*/*)
  set(nested_dirs)
  foreach(file ${nested})
    get_filename_component(dir ${file} DIRECTORY)
    list(APPEND nested_dirs ${dir})
  endforeach()
  list(REMOVE_DUPLICATES nested_dirs)
  foreach(dir ${nested_dirs})
    file(GLOB in_dir LIST_DIRECTORIES false ${dir}/*)
    file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR}/tests/${folder}/fixtures ${dir})
    zelto_copy_beside(${name} fixtures/${folder}/${rel} ${in_dir})
  endforeach()
  zelto_discover_suites(${name} ${folder} ${ARG_PROPERTIES})
endfunction()

# zelto_discover_suites(target label [property value...]): one CTest test per GoogleTest suite of the
# program (named "<label>:<suite>", labelled <label>), listed after each link by cmake/GTestSuites.cmake.
# ctest -R still picks suites by name; a single test runs with the program's own --gtest_filter.
set(ZELTO_GTEST_SUITES_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/GTestSuites.cmake)
function(zelto_discover_suites target label)
  set(base ${CMAKE_CURRENT_BINARY_DIR}/${target})
  string(JOIN " " extra ${ARGN})
  add_custom_command(
    TARGET ${target} POST_BUILD BYPRODUCTS ${base}_suites.cmake
    COMMAND ${CMAKE_COMMAND} -D EXE=$<TARGET_FILE:${target}> -D OUT=${base}_suites.cmake
            -D WORKDIR=${CMAKE_CURRENT_BINARY_DIR} -D NAME=${label} -D LABEL=${label} "-D EXTRA=${extra}"
            -P ${ZELTO_GTEST_SUITES_SCRIPT}
    VERBATIM)
  file(WRITE ${base}_include.cmake
       "if(EXISTS \"${base}_suites.cmake\")\n  include(\"${base}_suites.cmake\")\n"
       "else()\n  add_test(${target}_NOT_BUILT ${target}_NOT_BUILT)\nendif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${base}_include.cmake)
endfunction()

# zelto_suite_without_leak_check(target label suite): the suite's test runs without LeakSanitizer's
# check at exit. Only for a suite whose process the check cannot stop safely (see its call).
function(zelto_suite_without_leak_check target label suite)
  set(base ${CMAKE_CURRENT_BINARY_DIR}/${target})
  file(APPEND ${base}_include.cmake
       "if(EXISTS \"${base}_suites.cmake\")\n"
       "  set_tests_properties([==[${label}:${suite}]==] PROPERTIES ENVIRONMENT "
       "\"ASAN_OPTIONS=detect_leaks=0:abort_on_error=0\")\nendif()\n")
endfunction()
