add_compile_options(-Wall -Wextra)
# GCC 12 reports false -Wrestrict, -Warray-bounds, -Wstringop-overread and -Wstringop-overflow warnings from inlined std::string and std::vector
# code at -O2 and above (GCC bugs 105329 and 105651); the sanitizer build checks these accesses for real.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 12
   AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  add_compile_options(-Wno-restrict -Wno-array-bounds -Wno-stringop-overread -Wno-stringop-overflow)
endif()
