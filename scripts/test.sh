#!/usr/bin/env bash
# Installs what is needed, checks the layers and the layout, builds every test with AddressSanitizer +
# UndefinedBehaviorSanitizer (warnings are errors), runs them all through CTest and then runs the fuzz
# targets briefly (ZELTO_FUZZ=0 leaves them out).
# With ZELTO_TSAN=1 it builds and runs only the thread-heavy suites under ThreadSanitizer instead (the
# plain run has already run everything else); their list is the label filter of the tsan test preset in
# CMakePresets.json.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup-debian.sh
source ./scripts/build-env.sh

# An include that reaches up a layer, or an operating-system header outside the platform layer, fails
# the run before anything is built; so does a file that is not laid out by .clang-format.
python3 scripts/check-layers.py
./scripts/check-format.sh

JOBS=$(nproc)
PRESET=asan
if [ "${ZELTO_TSAN:-0}" = "1" ]; then PRESET=tsan; fi
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
export TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1 second_deadlock_stack=1}"
# The tests run in a time zone that is not UTC and is off by a half hour, as a user's machine may be, so
# that a local time taken for UTC (or the other way round) shows; a test that needs a zone sets its own.
export TZ=Asia/Kolkata

# The asan preset builds the fuzz targets of tests/fuzz with the test suites (one clang build of the
# layers, instrumented for both); ZELTO_FUZZ=0 leaves them out of the build and the run.
FUZZ=0
if [ "$PRESET" = asan ] && [ "${ZELTO_FUZZ:-1}" = "1" ]; then FUZZ=1; fi
CONFIGURE=()
if [ "$PRESET" = asan ]; then
  if [ "$FUZZ" = 1 ]; then CONFIGURE=(-DZELTO_FUZZ=ON); else CONFIGURE=(-DZELTO_FUZZ=OFF); fi
fi
zelto_forget_other_compiler "$PRESET"
cmake --preset "$PRESET" "${CONFIGURE[@]}" >/dev/null
cmake --build --preset "$PRESET" -j "$JOBS"
# A declaration below whose definition lives above links only by luck of the link order.
python3 scripts/check-link-layers.py "build/$PRESET"

source ./scripts/test-services.sh
start_test_services "build/$PRESET"
trap 'stop_test_services' EXIT

# Each test suite is one process (cmake/GTestSuites.cmake); many of them wait rather than compute, so
# twice as many run at once as there are processors, and at least four.
TEST_JOBS=$((JOBS * 2 > 4 ? JOBS * 2 : 4))
# LeakSanitizer's tracer can crash at a process's exit after all its tests passed, now and then even on
# an idle machine (a segmentation fault in its scan of the memory ranges; seen in about one run in
# six of the start-up screen suites): only such failures run again, one at a time, up to three times,
# as long as every failure left is such a crash (scripts/lsan-tracer-crashes.py); any other failure
# fails the run as it is.
if ! ctest --preset "$PRESET" -j "$TEST_JOBS"; then
  passed=0
  for attempt in 1 2 3; do
    python3 scripts/lsan-tracer-crashes.py "build/$PRESET"
    echo "running those tests once more ($attempt of 3)"
    if ctest --preset "$PRESET" --rerun-failed; then
      passed=1
      break
    fi
  done
  [ "$passed" = 1 ]
fi

if [ "$FUZZ" = 1 ]; then
  ./scripts/fuzz.sh
fi
