#!/usr/bin/env bash
# Runs clang-tidy with the checked-in .clang-tidy over the project's own
# sources (generated code left out), using build/compile_commands.json (or
# $BUILD_DIR's). Arguments narrow it to some files: scripts/tidy.sh update/*.cpp
# Not part of the test command: its findings are for a person to judge.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
[ -f "$build/compile_commands.json" ] || "$root/scripts/build.sh"
cd "$root"
if [ $# -gt 0 ]; then
  sources=("$@")
else
  mapfile -t sources < <(git ls-files '*.cpp')
fi
status=0
for source in "${sources[@]}"; do
  clang-tidy --quiet -p "$build" "$source" 2>/dev/null || status=1
done
exit $status
