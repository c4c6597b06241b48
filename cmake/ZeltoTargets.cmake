# zelto_add_library(name folder [DEPS ...]): a static library of every .cpp below src/<folder>.
function(zelto_add_library name folder)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/${folder}/*.cpp)
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
endfunction()

# zelto_add_test_suite(name folder [DEPS ...] [PROPERTIES ...]): one GoogleTest executable of every .cpp below
# tests/<folder>, its tests labelled <folder>.
function(zelto_add_test_suite name folder)
  cmake_parse_arguments(ARG "" "" "DEPS;PROPERTIES" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/${folder}/*.cpp)
  add_executable(${name} ${srcs})
  target_link_libraries(${name} PRIVATE zelto_test_support ${ARG_DEPS} GTest::gmock)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS ${folder} TIMEOUT 300 ${ARG_PROPERTIES})
endfunction()
