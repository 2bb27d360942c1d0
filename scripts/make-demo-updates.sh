#!/usr/bin/env bash
# Publishes the demo game's updates, 1.0 -> 1.1 -> 1.2, into a local update
# service's folder (see tools/update-service), made from demo/updates/.
#
#   scripts/make-demo-updates.sh SERVICE_FOLDER [KEYFILE [PACKAGE_URL_BASE]]
#
# With KEYFILE (a private key made by "make-update keygen"), the updates are
# signed for installations whose Game.dat holds the matching <updateKey>.
# With PACKAGE_URL_BASE (an http address), the second update names
# PACKAGE_URL_BASE/<package file name> as its package's address, and the
# package is also put in SERVICE_FOLDER/cdn/ under that name, for a web
# server that serves SERVICE_FOLDER/cdn at PACKAGE_URL_BASE.
# Needs a build (scripts/build.sh); BUILD_DIR names another build folder.
# Earlier updates in SERVICE_FOLDER are replaced.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
make_update=$build/tools/make-update/make-update
service=${1:?usage: $0 SERVICE_FOLDER [KEYFILE [PACKAGE_URL_BASE]]}
package_url_base=${3:-}
signing=()
if [ -n "${2:-}" ]; then
  # The demo's Game.dat names the game "brindleshore".
  signing=(--sign "$2" --game-id brindleshore)
fi

if [ ! -x "$make_update" ]; then
  echo "$make_update is missing: run scripts/build.sh first" >&2
  exit 1
fi
mkdir -p "$service"
rm -rf "$service/updates" "$service/packages" "$service/cdn"

# Each update carries what its version changed: every file of its folder.
publish() {
  local id=$1 from=$2 to=$3
  shift 3
  local changes=$root/demo/updates/$to
  local files
  mapfile -t files < <(cd "$changes" && find . -type f | sed 's|^\./||' | sort)
  "$make_update" --new "$changes" --files "${files[@]}" --id "$id" --to "$to" \
    --service "$service" --from "$from" "${signing[@]}" "$@"
}

publish 1 1.0 1.1
if [ -n "$package_url_base" ]; then
  publish 2 1.1 1.2 --package-url "$package_url_base"
  url=$(sed -n 's:.*<packageUrl>\(.*\)</packageUrl>.*:\1:p' "$service/updates/1.1.txt")
  mkdir -p "$service/cdn"
  cp "$service/packages/2.zip" "$service/cdn/${url##*/}"
else
  publish 2 1.1 1.2
fi
