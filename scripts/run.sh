#!/usr/bin/env bash
# Installs what is needed, builds the main program in Release (only it and the data it ships, not the
# tests or benchmarks) and starts it with the given arguments. The build lays the program out in
# build/release/bin with its shipped data beside it (remaster/, tools/).
set -euo pipefail
cd "$(dirname "$0")/.."

usage() {
  cat <<'TEXT'
Usage: ./scripts/run.sh [arguments for ZeltoPlayer]
       ./scripts/run.sh --help

Installs the Debian packages the build needs (scripts/setup-debian.sh), builds ZeltoPlayer in Release
in build/release (only the program and the data it ships beside it, not the tests or benchmarks) and
starts build/release/bin/ZeltoPlayer with the given arguments. It exits with the program's status, or
with 2 while the program body is not in the tree.
TEXT
}
if [ "${1:-}" = "--help" ] || [ "${1:-}" = "-h" ]; then
  usage
  exit 0
fi

./scripts/setup-debian.sh
source ./scripts/build-env.sh
cmake --preset release >/dev/null
if ! cmake --build --preset release --target help | grep -q '^ZeltoPlayer:'; then
  echo "run: ZeltoPlayer's program body is not in the tree yet: there is nothing to build or start." >&2
  exit 2
fi
cmake --build --preset release --target ZeltoPlayer zelto_shipped_data -j "$(nproc)"
exec build/release/bin/ZeltoPlayer "$@"
