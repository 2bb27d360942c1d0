#!/usr/bin/env bash
# Measures one full update: download, check, backup, extraction, clean-up.
# Publishes an update that replaces every file of a generated installation
# (incompressible data, one file holding half of it), serves it with the local
# update service on 127.0.0.1 and runs the update task over it. Prints the
# time, the throughput and the peak memory of the updating process.
#
#   scripts/bench-update.sh [TOTAL_MIB]     (default 64)
#
# Expect peak memory near the package size plus the largest file: the package
# is held once while it is checked and stored, a backup or restore copy holds
# one file, and extraction streams through a small buffer.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
total_mib=${1:-64}

"$root/scripts/build.sh" >/dev/null
work=$(mktemp -d /tmp/launcher-bench-XXXXXX)
service_pid=
cleanup() {
  if [ -n "$service_pid" ]; then
    kill "$service_pid" 2>/dev/null || true
    wait "$service_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

make_version() {  # folder
  local folder=$1 i
  mkdir -p "$folder/data"
  head -c $((total_mib * 1024 * 1024 / 2)) /dev/urandom >"$folder/data/big.pak"
  for i in $(seq 1 16); do
    head -c $((total_mib * 1024 * 1024 / 32)) /dev/urandom >"$folder/data/part$i.pak"
  done
}
make_version "$work/v1.0"
make_version "$work/v1.1"
"$build/tools/make-update/make-update" --old "$work/v1.0" --new "$work/v1.1" --id 1 --version 1.1 \
  --service "$work/service" --from 1.0 >/dev/null

"$build/tools/update-service/update-service" --folder "$work/service" --port 0 >"$work/service.out" &
service_pid=$!
for _ in $(seq 1 100); do
  grep -q 'serving' "$work/service.out" 2>/dev/null && break
  sleep 0.1
done
url=$(sed -n 's/.* at //p' "$work/service.out")
[ -n "$url" ] || { echo "the update service did not start" >&2; exit 1; }

cp -R "$work/v1.0" "$work/install"
cat >"$work/install/Game.dat" <<DAT
<game><gameId>bench</gameId><gameIdCode>b</gameIdCode><gameName>Bench</gameName><version>1.0</version><serverURL>$url</serverURL><serverAction>bench</serverAction></game>
DAT

report=$(cd "$work/install" && "$build/tests/update/update_bench_driver")
if ! cmp -s "$work/install/data/big.pak" "$work/v1.1/data/big.pak"; then
  echo "$report" >&2
  echo "the update was not installed" >&2
  exit 1
fi
package_bytes=$(stat -c %s "$work/service/packages/1.zip")
seconds=$(sed -n 's/^seconds //p' <<<"$report")
peak_kib=$(sed -n 's/^peak_rss_kib //p' <<<"$report")
awk -v bytes="$package_bytes" -v s="$seconds" -v kib="$peak_kib" 'BEGIN {
  printf "package      %.1f MiB\n", bytes / 1048576
  printf "update task  %.2f s (%.1f MiB/s)\n", s, bytes / 1048576 / s
  printf "peak memory  %.1f MiB\n", kib / 1024
}'
