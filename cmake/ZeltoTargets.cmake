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
  cmake_parse_arguments(ARG "" "" "USES;LIBS" ${ARGN})
  zelto_layer_target(name ${folder})
  set_property(GLOBAL APPEND PROPERTY ZELTO_LAYERS ${folder})
  file(GLOB srcs CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/${folder}/*.cpp)
  if(srcs)
    add_library(${name} STATIC ${srcs})
    set(scope PUBLIC)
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

# zelto_add_test_suite(name folder [DEPS ...] [PROPERTIES ...]): one GoogleTest executable of every .cpp directly in
# tests/<folder>, its tests labelled <folder>.
function(zelto_add_test_suite name folder)
  cmake_parse_arguments(ARG "" "" "DEPS;PROPERTIES" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/${folder}/*.cpp)
  add_executable(${name} ${srcs})
  target_link_libraries(${name} PRIVATE zelto_test_support ${ARG_DEPS} GTest::gmock)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS ${folder} TIMEOUT 300 ${ARG_PROPERTIES})
endfunction()
