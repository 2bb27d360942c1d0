#!/usr/bin/env bash
# Fails when clang-format (with the checked-in .clang-format) would change any
# tracked C++ file, and names those files. `scripts/check-format.sh --fix`
# reformats them instead.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
mapfile -t sources < <(git ls-files '*.cpp' '*.h')
if [ "${1:-}" = --fix ]; then
  clang-format -i "${sources[@]}"
  exit 0
fi
report=$(mktemp)
trap 'rm -f "$report"' EXIT
if ! clang-format --dry-run --Werror "${sources[@]}" 2>"$report"; then
  grep -o '^[^:]*\.\(cpp\|h\):' "$report" | sort -u | sed 's/:$//;s/^/needs clang-format: /' >&2
  echo "Run scripts/check-format.sh --fix" >&2
  exit 1
fi
echo "Formatting: all ${#sources[@]} C++ files match .clang-format"
