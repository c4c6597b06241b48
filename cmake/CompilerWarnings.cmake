add_compile_options(-Wall -Wextra -Wshadow -Wnon-virtual-dtor -Woverloaded-virtual -Wconversion)
# CI builds treat every warning as an error (scripts/test.sh sets ZELTO_WERROR when CI is set).
option(ZELTO_WERROR "Treat warnings as errors" OFF)
if(ZELTO_WERROR)
  add_compile_options(-Werror)
endif()
# GCC 12 reports false -Wrestrict, -Warray-bounds, -Wstringop-overread and -Wstringop-overflow warnings from inlined std::string and std::vector
# code at -O2 and above (GCC bugs 105329 and 105651); the sanitizer build checks these accesses for real.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 12
   AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  add_compile_options(-Wno-restrict -Wno-array-bounds -Wno-stringop-overread -Wno-stringop-overflow)
endif()
# Clang's -Wconversion also reports every mix of signed and unsigned integers, which GCC's leaves to
# -Wsign-conversion; the two compilers check the same here.
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  add_compile_options(-Wno-sign-conversion)
endif()
