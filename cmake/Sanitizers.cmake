# address: AddressSanitizer + UndefinedBehaviorSanitizer. UBSan's vptr check is off: the object model's
# dead-object checks call non-virtual members on destroyed objects by design and answer them from the
# live-object registry without reading the freed memory, which AddressSanitizer still verifies.
if(ZELTO_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined -fno-sanitize=vptr)
  add_link_options(-fsanitize=address,undefined)
elseif(ZELTO_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(NOT ZELTO_SANITIZE STREQUAL "")
  message(FATAL_ERROR "Unknown ZELTO_SANITIZE value: ${ZELTO_SANITIZE}")
endif()

# The libFuzzer targets of tests/fuzz are built by the address build when the compiler is clang (the
# asan preset): the layers are compiled once, with the fuzzer's coverage instrumentation
# (-fsanitize=fuzzer-no-link), and both the test suites and the fuzz targets link them. The test
# programs do not run libFuzzer: the sanitizer runtime answers the coverage calls with empty defaults.
set(ZELTO_LAYER_FLAGS "")
if(ZELTO_SANITIZE STREQUAL "address" AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  option(ZELTO_FUZZ "Build the fuzz targets of tests/fuzz (clang address build only)" ON)
  if(ZELTO_FUZZ)
    set(ZELTO_LAYER_FLAGS -fsanitize=fuzzer-no-link)
  endif()
else()
  set(ZELTO_FUZZ OFF)
endif()
