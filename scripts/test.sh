#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test. GUI tests get a
# private X server when there is no display.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh"
cd "${BUILD_DIR:-$root/build}"
if [ -z "${DISPLAY:-}" ]; then
  . "$root/scripts/xvfb.sh"
  start_private_xvfb
  trap 'kill "$XVFB_PID" 2>/dev/null || true' EXIT
fi
ctest --output-on-failure -j"$(nproc)"
