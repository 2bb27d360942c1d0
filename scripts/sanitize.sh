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

# run_tests BUILD [PREFIX...]: test programs that a build did not make are
# listed by ctest as *_NOT_BUILT, and the benchmark's smoke run is left out where
# the programs it drives were not built.
run_tests() {
  local build=$1
  shift
  local skip='_NOT_BUILT$'
  # The ThreadSanitizer build has only the hub, task and window tests: the
  # tests that run the built programs are left out there.
  [ -x "$build/tools/console-update/brindleshoreUpdate" ] ||
    skip="$skip|^update_bench_smoke\$|^service_scale_smoke\$|^installed_launcher_test\$|^shipping_guide_test\$"
  (cd "$build" && "$@" ctest --output-on-failure -j"$jobs" -E "$skip")
}

# Some machines cannot run a sanitizer at all: LeakSanitizer stops threads
# with ptrace, which a sandbox may forbid, and ThreadSanitizer's memory
# layout clashes with a kernel that randomises addresses with many bits
# (which `setarch -R` turns off for one program). A tiny program built the
# same way tells before an hour is spent on a build.
probe_dir=$(mktemp -d)
trap 'rm -rf "$probe_dir"' EXIT
probe() {  # probe FLAGS [PREFIX...]: builds and runs a program with a thread
  local flags=$1
  shift
  printf '#include <thread>\nint main(){int*p=new int(1);std::thread t([p]{*p=2;});t.join();int r=*p-2;delete p;return r;}\n' \
    >"$probe_dir/probe.cpp"
  c++ -fsanitize="$flags" -pthread "$probe_dir/probe.cpp" -o "$probe_dir/probe" 2>/dev/null &&
    "$@" "$probe_dir/probe" >/dev/null 2>&1
}

asan_options=detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1
if ! ASAN_OPTIONS=detect_leaks=1 probe address; then
  echo "!! LeakSanitizer cannot run on this machine (ptrace refused?): leak checking is off" >&2
  asan_options=${asan_options/detect_leaks=1/detect_leaks=0}
fi
tsan_prefix=()
if ! probe thread; then
  tsan_prefix=(setarch "$(uname -m)" -R)
  if ! probe thread "${tsan_prefix[@]}"; then
    echo "!! ThreadSanitizer cannot run on this machine" >&2
    exit 1
  fi
  echo "== ThreadSanitizer runs with address randomisation off (setarch -R)"
fi

echo "== AddressSanitizer + UndefinedBehaviorSanitizer: every test"
configure "$asan_build" address,undefined
cmake --build "$asan_build" -j"$jobs"
ASAN_OPTIONS=$asan_options \
LSAN_OPTIONS=suppressions=$suppressions/lsan.supp:print_suppressions=0 \
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  run_tests "$asan_build"

echo "== ThreadSanitizer: hub, task and window tests"
configure "$tsan_build" thread
cmake --build "$tsan_build" -j"$jobs" --target app_tests ui_tests
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=$suppressions/tsan.supp \
  run_tests "$tsan_build" "${tsan_prefix[@]}"
