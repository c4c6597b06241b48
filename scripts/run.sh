#!/usr/bin/env bash
# Installs what is needed, builds the main program in Release (only it, not the tests or benchmarks)
# and starts it with the given arguments.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup-debian.sh
source ./scripts/build-env.sh
cmake --preset release >/dev/null
if ! cmake --build --preset release --target help | grep -q '^ZeltoPlayer:'; then
  echo "ZeltoPlayer's program body is not in the tree yet: nothing to build or start."
  exit 0
fi
cmake --build --preset release --target ZeltoPlayer -j "$(nproc)"
exec build/release/bin/ZeltoPlayer "$@"
