#!/usr/bin/env bash
# Configures and builds into build/ (or $BUILD_DIR). Extra arguments go to
# cmake's configure step; LAUNCHER_TARGETS="a b" builds only those targets.
# The build fails when one configuration compiles a source file twice: what
# several programs share belongs in a library.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
cmake -S "$root" -B "$build" -DLAUNCHER_WERROR=ON "$@" >/dev/null
twice=$(grep '"file":' "$build/compile_commands.json" | sort | uniq -d)
if [ -n "$twice" ]; then
  echo "Compiled more than once in $build:" >&2
  echo "$twice" >&2
  exit 1
fi
targets=()
for target in ${LAUNCHER_TARGETS:-}; do targets+=(--target "$target"); done
cmake --build "$build" -j"$(nproc)" "${targets[@]}"
