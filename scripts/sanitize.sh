#!/usr/bin/env bash
# Builds and runs the tests under the sanitizers: every test under
# AddressSanitizer + UndefinedBehaviorSanitizer (build-asan/), and the tests
# of the hub, the tasks and the window, where threads meet, under
# ThreadSanitizer (build-tsan/). Needs a display for the window's tests
# (scripts/test.sh provides one). Any finding fails the run.
#
# -O1 keeps the extra builds quick; the ThreadSanitizer build makes only the
# programs it runs.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
asan_build=${ASAN_BUILD_DIR:-$root/build-asan}
tsan_build=${TSAN_BUILD_DIR:-$root/build-tsan}
suppressions=$root/scripts/sanitizers
jobs=$(nproc)

configure() {
  local build=$1 sanitizers=$2
  cmake -S "$root" -B "$build" -DLAUNCHER_WERROR=ON -DLAUNCHER_SANITIZE="$sanitizers" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g" \
    -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g" >/dev/null
}

# Test programs that a build did not make are listed by ctest as *_NOT_BUILT.
run_tests() {
  (cd "$1" && ctest --output-on-failure -j"$jobs" -E '_NOT_BUILT$')
}

echo "== AddressSanitizer + UndefinedBehaviorSanitizer: every test"
configure "$asan_build" address,undefined
cmake --build "$asan_build" -j"$jobs"
ASAN_OPTIONS=detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1 \
LSAN_OPTIONS=suppressions=$suppressions/lsan.supp:print_suppressions=0 \
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  run_tests "$asan_build"

echo "== ThreadSanitizer: hub, task and window tests"
configure "$tsan_build" thread
cmake --build "$tsan_build" -j"$jobs" --target app_tests ui_tests
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=$suppressions/tsan.supp \
  run_tests "$tsan_build"
