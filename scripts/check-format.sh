#!/usr/bin/env bash
# Fails when a tracked C++ file differs from the layout that .clang-format gives it.
# `scripts/check-format.sh --fix` rewrites the files instead.
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t files < <(git ls-files '*.cpp' '*.h' '*.hpp' 2>/dev/null || find src tests bench -name '*.cpp' -o -name '*.h')
if [ "${1:-}" = "--fix" ]; then
  clang-format -i "${files[@]}"
  exit 0
fi
if ! clang-format --dry-run --Werror "${files[@]}" 2>/tmp/clang-format.$$; then
  grep -E '^[^ ].*: (error|warning):' /tmp/clang-format.$$ | cut -d: -f1 | sort -u | sed 's/^/not formatted: /'
  rm -f /tmp/clang-format.$$
  echo "check-format: run scripts/check-format.sh --fix"
  exit 1
fi
rm -f /tmp/clang-format.$$
echo "check-format: ${#files[@]} files follow .clang-format"
