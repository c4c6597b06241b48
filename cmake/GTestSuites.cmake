# Run by the build after a test suite program is linked (zelto_add_test_suite): lists its GoogleTest
# suites with --gtest_list_tests and writes the CTest file that runs each suite as one test
# (--gtest_filter=<suite>.*), in the program's own process. A test program starts slowly under the
# sanitizers (relocations, registering the instrumented globals, the leak check at exit: about half a
# second of processor time), so one process per suite instead of one per test saves most of that.
#   cmake -D EXE=<program> -D OUT=<ctest file> -D WORKDIR=<dir> -D NAME=<prefix> -D LABEL=<label>
#         -D "EXTRA=<more test properties>" -P GTestSuites.cmake
# Every test of a suite keeps the per-test bound of 300 s (up to 30 minutes for the suite); a suite's
# cost is its number of tests, so the larger suites start first.
execute_process(COMMAND "${EXE}" --gtest_list_tests WORKING_DIRECTORY "${WORKDIR}" TIMEOUT 60
                OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  file(REMOVE "${OUT}")
  message(FATAL_ERROR "${EXE} --gtest_list_tests failed (${rc}):\n${listing}\n${errors}")
endif()
string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(suites)
set(suite "")
foreach(line IN LISTS lines)
  if(line MATCHES "^([^ #][^ ]*)\\.( .*)?$")
    set(suite "${CMAKE_MATCH_1}")
    list(APPEND suites "${suite}")
    set(count_${suite} 0)
    set(enabled_${suite} 0)
  elseif(suite AND line MATCHES "^  ([^ ]+)")
    math(EXPR count_${suite} "${count_${suite}} + 1")
    if(NOT CMAKE_MATCH_1 MATCHES "^DISABLED_" AND NOT suite MATCHES "^(.*/)?DISABLED_")
      math(EXPR enabled_${suite} "${enabled_${suite}} + 1")
    endif()
  endif()
endforeach()
set(script "")
foreach(suite IN LISTS suites)
  if(enabled_${suite} EQUAL 0)
    continue()
  endif()
  set(test "${NAME}:${suite}")
  math(EXPR timeout "300 * ${enabled_${suite}}")
  if(timeout GREATER 1800)
    set(timeout 1800)
  endif()
  string(APPEND script "add_test([==[${test}]==] [==[${EXE}]==] [==[--gtest_filter=${suite}.*]==])\n")
  string(APPEND script "set_tests_properties([==[${test}]==] PROPERTIES WORKING_DIRECTORY [==[${WORKDIR}]==] "
                       "LABELS [==[${LABEL}]==] TIMEOUT ${timeout} COST ${enabled_${suite}} ${EXTRA})\n")
endforeach()
file(WRITE "${OUT}" "${script}")
