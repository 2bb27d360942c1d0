#!/usr/bin/env bash
# docs/shipping.md followed once, as a studio would: a game folder from
# `cmake --install`, a small game made here, a key, two signed updates
# published with make-update into a running update-service, and the game
# folder updating itself through both with its own brindleshoreUpdate.
#
#   shipping_guide_test.sh BUILD_DIR
#
# Everything it starts it ends by PID; the service listens on 127.0.0.1.
set -euo pipefail
build=$1
work=$(mktemp -d /tmp/launcher-shipping-XXXXXX)
service_pid=
cleanup() {
  if [ -n "$service_pid" ]; then
    kill "$service_pid" 2>/dev/null || true
    wait "$service_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAILED: $*" >&2
  exit 1
}
mu=$build/tools/make-update/make-update

# 1. The game folder.
game=$work/game
cmake --install "$build" --prefix "$game" >/dev/null

# The studio's releases: each version's files, without Game.dat.
release=$work/release
mkdir -p "$release/1.0/data"
cat >"$release/1.0/brindleshore" <<'GAME'
#!/bin/sh
echo "game 1.0 $*"
GAME
chmod 755 "$release/1.0/brindleshore"
echo "level one" >"$release/1.0/data/level.txt"
echo "old intro" >"$release/1.0/data/intro.txt"
cp -a "$release/1.0" "$release/1.1"
sed -i 's/game 1.0/game 1.1/' "$release/1.1/brindleshore"
echo "level one, fixed" >"$release/1.1/data/level.txt"
cp -a "$release/1.1" "$release/1.2"
sed -i 's/game 1.1/game 1.2/' "$release/1.2/brindleshore"
echo "level two" >"$release/1.2/data/level2.txt"
rm "$release/1.2/data/intro.txt"
cp -a "$release/1.0/." "$game/"

# 4. A key; its public half goes into Game.dat.
key_line=$("$mu" keygen "$work/studio.key" 2>/dev/null)
case "$key_line" in "<updateKey>"*"</updateKey>") ;; *) fail "keygen printed $key_line" ;; esac

# 5. Two signed updates into the service's folder.
svc=$work/service
"$mu" --old "$release/1.0" --new "$release/1.1" --from 1.0 --to 1.1 --id 1 \
  --sign "$work/studio.key" --game-id mygame --service "$svc" >/dev/null
"$mu" --old "$release/1.1" --new "$release/1.2" --from 1.1 --to 1.2 --id 2 \
  --sign "$work/studio.key" --game-id mygame --service "$svc" >/dev/null 2>"$work/publish.err"
grep -q "stay on players' machines" "$work/publish.err" || fail "removed files not listed"
grep -q "^  data/intro.txt$" "$work/publish.err" || fail "data/intro.txt not listed"
# The same id again for another update is refused, and changes nothing.
before=$(cd "$svc" && find . -type f -exec sha256sum {} + | sort)
if "$mu" --old "$release/1.1" --new "$release/1.2" --from 1.1 --to 1.3 --id 1 \
  --sign "$work/studio.key" --game-id mygame --service "$svc" 2>/dev/null; then
  fail "update id 1 was published twice"
fi
[ "$before" = "$(cd "$svc" && find . -type f -exec sha256sum {} + | sort)" ] ||
  fail "a refused publication changed the service's folder"
printf '<p>News \xe2\x80\x93 \xe2\x80\x9cK\xc3\xb6ln\xe2\x80\x9d</p>\n' >"$svc/news.html"

# 7. The service, on a free port, with its request log.
"$build/tools/update-service/update-service" --folder "$svc" --port 0 \
  --request-log "$work/requests.log" >"$work/service.out" 2>&1 &
service_pid=$!
url=
for _ in $(seq 1 100); do
  url=$(sed -n 's/^update-service: serving .* at //p' "$work/service.out")
  [ -n "$url" ] && break
  sleep 0.05
done
[ -n "$url" ] || fail "the service did not start: $(cat "$work/service.out")"

# 2. Game.dat from the example, field by field.
sed -e 's|<gameId>.*</gameId>|<gameId>mygame</gameId>|' \
  -e 's|<gameName>.*</gameName>|<gameName>My Game</gameName>|' \
  -e "s|<serverURL>.*</serverURL>|<serverURL>$url</serverURL>|" \
  -e "s|</game>|$key_line\n</game>|" \
  "$game/Game.dat.example" >"$game/Game.dat"

# 6. The game folder updates itself through both updates.
(cd "$game" && ./brindleshoreUpdate >"$work/update.out" 2>&1) ||
  fail "brindleshoreUpdate failed: $(cat "$work/update.out")"
grep -q '<version>1.200000</version>' "$game/Game.dat" || fail "Game.dat: $(cat "$game/Game.dat")"
for file in brindleshore data/level.txt data/level2.txt; do
  cmp -s "$release/1.2/$file" "$game/$file" || fail "$file is not 1.2's"
done
[ -x "$game/brindleshore" ] || fail "the game lost its execute bit"
[ "$("$game/brindleshore" x)" = "game 1.2 x" ] || fail "the game does not run as 1.2"
[ -e "$game/data/intro.txt" ] || fail "an update deleted a file"
ls "$game" | grep -q '^Backup_v' && fail "a backup folder was left"
grep -q "^getUpdate	2$" "$work/requests.log" || fail "request log: $(cat "$work/requests.log")"

# Current now: the check finds nothing more.
(cd "$game" && ./brindleshoreUpdate --check >/dev/null) || fail "--check after the updates"
# Another game of the same studio refuses the update.
other=$work/other
mkdir -p "$other"
cp -a "$release/1.0/." "$other/"
cp -a "$game/brindleshoreUpdate" "$other/"
sed 's|<gameId>mygame</gameId>|<gameId>othergame</gameId>|' "$game/Game.dat" |
  sed 's|<version>1.200000</version>|<version>1.0</version>|' >"$other/Game.dat"
if (cd "$other" && ./brindleshoreUpdate >"$work/other.out" 2>&1); then
  fail "another game took the update"
fi
grep -q "Update not made for this game" "$svc/errors.log" || fail "the refusal was not reported: $(cat "$work/other.out")"
cmp -s "$release/1.0/brindleshore" "$other/brindleshore" || fail "the other game was changed"
echo "the game folder updated itself from 1.0 to 1.2"
