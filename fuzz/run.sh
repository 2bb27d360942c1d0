#!/usr/bin/env bash
# Builds the fuzz targets (clang, AddressSanitizer + UndefinedBehaviorSanitizer,
# libFuzzer) into build-fuzz/ (or $FUZZ_BUILD_DIR) and runs each for the given
# number of seconds (default 60), starting from its seeds in fuzz/corpus/.
# Inputs the fuzzer finds go to <build>/corpus/ (the seeds in the repository
# stay small); a crashing input is saved in <build>/artifacts/ and fails the
# run. Usage: fuzz/run.sh [seconds] [target...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${FUZZ_BUILD_DIR:-$root/build-fuzz}
seconds=${1:-60}
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(game_config update_info package service_response install_marker news_text)

# -O1: fast enough to find things, quick to build.
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DLAUNCHER_FUZZ=ON -DBUILD_TESTING=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g" \
  -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g" >/dev/null
cmake --build "$build" -j"$(nproc)" --target "${targets[@]/%/_fuzzer}"

mkdir -p "$build/artifacts"
failed=0
for target in "${targets[@]}"; do
  corpus="$build/corpus/$target"
  mkdir -p "$corpus"
  echo "== $target: ${seconds}s"
  # The product posts to the hub and prints what it extracts: keep only the
  # fuzzer's own lines and any finding.
  if ! "$build/fuzz/${target}_fuzzer" "$corpus" "$root/fuzz/corpus/$target" \
      -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 -max_len=65536 \
      -print_final_stats=1 -close_fd_mask=1 \
      -artifact_prefix="$build/artifacts/$target-" >"$build/$target.log" 2>&1; then
    failed=1
    echo "!! $target found a fault; see $build/$target.log and $build/artifacts/" >&2
    tail -n 60 "$build/$target.log" >&2
  else
    grep -E "^stat::number_of_executed_units|^stat::peak_rss_mb" "$build/$target.log" || true
  fi
done
exit $failed
