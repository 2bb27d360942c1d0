#!/usr/bin/env bash
# Installs what is missing, checks the formatting, builds, and runs every
# test. GUI tests get a private X server when there is no display. Then it runs the tests again
# under the sanitizers (scripts/sanitize.sh) and gives every fuzz target a
# short smoke run (fuzz/run.sh); that roughly triples the build time, and
# LAUNCHER_QUICK_TEST=1 leaves it out.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/check-format.sh"
"$root/scripts/build.sh"
cd "${BUILD_DIR:-$root/build}"
if [ -z "${DISPLAY:-}" ]; then
  . "$root/scripts/xvfb.sh"
  start_private_xvfb
  trap 'kill "$XVFB_PID" 2>/dev/null || true' EXIT
fi
ctest --output-on-failure -j"$(nproc)"
[ "${LAUNCHER_QUICK_TEST:-0}" = 1 ] && exit 0
"$root/scripts/sanitize.sh"
echo "== Fuzzing smoke run"
"$root/fuzz/run.sh" "${LAUNCHER_FUZZ_SECONDS:-10}"
