#!/usr/bin/env bash
# Runs the demo launcher against a local update service: starts the service
# with a demo news text (or serves $DEMO_SERVICE_FOLDER when set), installs
# the demo game in a temporary folder with its Game.dat pointing at the
# service, runs the launcher there and stops the service when it exits.
#
# Usage: tools/update-service/demo.sh [build folder]   (default: build)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
launcher=$build/ui/brindleshoreLauncher
service=$build/tools/update-service/update-service
for program in "$launcher" "$service"; do
  [ -x "$program" ] || { echo "demo: $program is missing; build first" >&2; exit 1; }
done

work=$(mktemp -d /tmp/launcher-demo-XXXXXX)
pid=
cleanup() {
  if [ -n "$pid" ]; then kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

folder=${DEMO_SERVICE_FOLDER:-$work/service}
if [ -z "${DEMO_SERVICE_FOLDER:-}" ]; then
  mkdir -p "$folder"
  cat > "$folder/news.html" <<'NEWS'
<h2>Welcome to Brindleshore</h2>
<p>This news comes from the local update service.<br>Edit news.html in its folder and press the news button.</p>
NEWS
fi

"$service" --folder "$folder" --port 0 > "$work/service.out" &
pid=$!
url=
for _ in $(seq 100); do
  url=$(sed -n 's/^update-service: serving .* at //p' "$work/service.out")
  [ -n "$url" ] && break
  kill -0 "$pid" 2>/dev/null || { echo "demo: the update service did not start" >&2; exit 1; }
  sleep 0.1
done
[ -n "$url" ] || { echo "demo: the update service did not start" >&2; exit 1; }

mkdir -p "$work/install"
cp -R "$root/demo/." "$work/install/"
sed "s|@SERVER_URL@|$url|" "$root/demo/Game.dat.in" > "$work/install/Game.dat"
echo "demo: service at $url, game installed in $work/install"
(cd "$work/install" && "$launcher")
