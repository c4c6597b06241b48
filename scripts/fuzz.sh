#!/usr/bin/env bash
# Runs the libFuzzer targets of tests/fuzz, each for a fixed number of inputs on its checked-in corpus
# (tests/fuzz/corpus/<name>/). The targets are built by the asan preset (clang), beside the test suites
# and linked with the same instrumented layers (cmake/Sanitizers.cmake); this script builds what is
# missing of them first. Any crash, sanitizer report, leak, time-out or out-of-memory fails the script;
# the input that caused it is kept in build/asan/fuzz/artifacts/. New inputs the fuzzer finds go to
# build/asan/fuzz/corpus/<name>/, never into the checked-in corpus. Files a target writes go to a
# temporary folder of the run's own (TMPDIR), removed at the end.
#   ZELTO_FUZZ_RUNS   inputs per target (default 20000)
#   ZELTO_FUZZ_ONLY   run only the targets whose names hold this text
#   ZELTO_FUZZ_JOBS   build jobs and targets run at once (default: the number of processors)
# With --build-only it builds the targets and runs none.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_ONLY=0
if [ "${1:-}" = "--build-only" ]; then BUILD_ONLY=1; fi

RUNS="${ZELTO_FUZZ_RUNS:-20000}"
JOBS="${ZELTO_FUZZ_JOBS:-$(nproc)}"
BIN=build/asan/bin
BUILD=build/asan/fuzz

source ./scripts/build-env.sh
zelto_forget_other_compiler asan
cmake --preset asan -DZELTO_FUZZ=ON >/dev/null
cmake --build --preset asan --target zelto_fuzzers -j "$JOBS"
if [ "$BUILD_ONLY" = 1 ]; then exit 0; fi

RUN_TMP=$(mktemp -d "${TMPDIR:-/tmp}/zelto-fuzz.XXXXXXXX")
trap 'rm -rf "$RUN_TMP"' EXIT
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
mkdir -p "$BUILD/artifacts"
# The targets run side by side, up to ZELTO_FUZZ_JOBS at a time (each fuzzer is one process); their
# results are reported in the order of their names once all have ended.
fuzz_one() {
  local name=$1 corpus=$2 found=$3 log=$4
  local rc=0
  TMPDIR="$RUN_TMP" "$BIN/$name" -runs="$RUNS" -max_len=8192 -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$BUILD/artifacts/$name-" "$found" "$corpus" >"$log" 2>&1 || rc=$?
  echo "$rc" >"$log.rc"
}
names=()
failed=()
passed=0
for source in tests/fuzz/*_fuzz.cpp; do
  name=$(basename "$source" .cpp)
  corpus=tests/fuzz/corpus/${name%_fuzz}
  if [ -n "${ZELTO_FUZZ_ONLY:-}" ] && [[ "$name" != *"$ZELTO_FUZZ_ONLY"* ]]; then continue; fi
  if [ ! -d "$corpus" ]; then
    echo "fuzz: $name has no corpus folder $corpus" >&2
    failed+=("$name")
    continue
  fi
  found="$BUILD/corpus/${name%_fuzz}"
  mkdir -p "$found"
  log="$BUILD/$name.log"
  rm -f "$log.rc"
  echo "fuzz: $name, $RUNS runs"
  while [ "$(jobs -rp | wc -l)" -ge "$JOBS" ]; do wait -n || true; done
  fuzz_one "$name" "$corpus" "$found" "$log" &
  names+=("$name")
done
wait

for name in "${names[@]}"; do
  log="$BUILD/$name.log"
  if [ "$(cat "$log.rc" 2>/dev/null)" = "0" ]; then
    echo "fuzz: $name: $(grep -E "^stat::number_of_executed_units|^Done" "$log" | tail -1)"
    passed=$((passed + 1))
  else
    echo "fuzz: $name FAILED (log: $log)" >&2
    grep -E "ERROR|SUMMARY|runtime error|deadly signal|Test unit written" "$log" | head -20 >&2 || true
    failed+=("$name")
  fi
done

echo "fuzz: $passed passed, ${#failed[@]} failed"
[ ${#failed[@]} -eq 0 ]
