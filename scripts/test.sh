#!/usr/bin/env bash
# Installs what is needed, checks the layers and the layout, builds every test with AddressSanitizer +
# UndefinedBehaviorSanitizer (warnings are errors) and runs them all through CTest. With ZELTO_TSAN=1 the
# thread-heavy suites also run under ThreadSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup-debian.sh

# An include that reaches up a layer, or an operating-system header outside the platform layer, fails
# the run before anything is built; so does a file that is not laid out by .clang-format.
python3 scripts/check-layers.py
./scripts/check-format.sh

JOBS=$(nproc)
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

cmake --preset asan >/dev/null
cmake --build --preset asan -j "$JOBS"
# A declaration below whose definition lives above links only by luck of the link order.
python3 scripts/check-link-layers.py build/asan

source ./scripts/test-services.sh
start_test_services
trap stop_test_services EXIT

ctest --preset asan -j "$JOBS"

if [ "${ZELTO_TSAN:-0}" = "1" ]; then
  cmake --preset tsan >/dev/null
  cmake --build --preset tsan -j "$JOBS"
  TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1 second_deadlock_stack=1}" ctest --preset tsan -j "$JOBS"
fi
