#!/usr/bin/env bash
# Installs what is needed, builds everything in Release and starts ZeltoPlayer with the given arguments.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup-debian.sh
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)"
if [ -x build/release/bin/ZeltoPlayer ]; then
  exec build/release/bin/ZeltoPlayer "$@"
fi
echo "ZeltoPlayer's program body is not built yet; built these targets in build/release/bin:"
ls -1 build/release/bin
