#!/usr/bin/env bash
# `cmake --install` lays out a game folder, and its launcher, started from
# another folder, finds its installation and shows its artwork.
#
#   installed_launcher_test.sh BUILD_DIR
#
# Runs on a private Xvfb. Everything it starts it ends by PID.
set -euo pipefail
build=$1
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d /tmp/launcher-install-XXXXXX)
started=()
cleanup() {
  local pid
  for pid in "${started[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${started[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAILED: $*" >&2
  exit 1
}

game=$work/game
cmake --install "$build" --prefix "$game" >"$work/install.log"

# The layout of a game folder.
for file in brindleshoreLauncher brindleshoreUpdate launcherData/launcherUpdate.sh; do
  [ -x "$game/$file" ] || fail "$file is not an executable in the game folder"
done
for file in background.jpg news.jpg launch.jpg update.jpg updateAvail.jpg exit.jpg icon.png; do
  [ -s "$game/launcherData/$file" ] || fail "launcherData/$file is missing"
done
for file in Game.dat.example LICENSE THIRD-PARTY-NOTICES; do
  [ -s "$game/$file" ] || fail "$file is missing"
done
grep -q '^<gameId>' "$game/Game.dat.example" || fail "Game.dat.example has no <gameId>"
desktop=$(ls "$game"/*.desktop)
grep -qx "Path=$game" "$desktop" || fail "the desktop entry does not start in $game"
grep -qx "Exec=\"$game/brindleshoreLauncher\"" "$desktop" || fail "the desktop entry's Exec"

# A Game.dat whose service does not answer: the window still shows its
# artwork, with the launch and exit buttons.
sed 's|<serverURL>.*</serverURL>|<serverURL>http://127.0.0.1:9/none</serverURL>|' \
  "$game/Game.dat.example" >"$game/Game.dat"

. "$root/scripts/xvfb.sh"
start_private_xvfb
started+=("$XVFB_PID")
elsewhere=$work/elsewhere
mkdir -p "$elsewhere"
(cd "$elsewhere" && exec "$game/brindleshoreLauncher") >"$work/launcher.log" 2>&1 &
launcher=$!
started+=("$launcher")

# The colour of one pixel, as ImageMagick writes it: "r,g,b".
pixel() {
  convert "$1" -crop "1x1+$2+$3" -depth 8 txt:- | sed -n '2s/^[^(]*(\([0-9]*\),\([0-9]*\),\([0-9]*\).*/\1,\2,\3/p'
}
close_to() {
  local a b i
  IFS=, read -r -a a <<<"$1"
  IFS=, read -r -a b <<<"$2"
  for i in 0 1 2; do
    [ $(( a[i] > b[i] ? a[i] - b[i] : b[i] - a[i] )) -le 12 ] || return 1
  done
}

# The middle of the launch button (at 502, 170 in the window, which sits at
# the screen's origin without a window manager) shows launch.jpg's middle.
size=$(identify -format '%w %h' "$game/launcherData/launch.jpg")
read -r width height <<<"$size"
want=$(pixel "$game/launcherData/launch.jpg" $((width / 2)) $((height / 2)))
shot=$work/screen.png
seen=
for _ in $(seq 1 50); do
  kill -0 "$launcher" 2>/dev/null || { cat "$work/launcher.log" >&2; fail "the launcher ended"; }
  import -window root "$shot" 2>/dev/null || true
  if [ -s "$shot" ]; then
    seen=$(pixel "$shot" $((502 + width / 2)) $((170 + height / 2)))
    close_to "$seen" "$want" && break
  fi
  sleep 0.2
done
close_to "$seen" "$want" || fail "the launch button shows $seen, not launch.jpg's $want"
# The background too, away from buttons and panes.
want=$(pixel "$game/launcherData/background.jpg" 10 10)
seen=$(pixel "$shot" 10 10)
close_to "$seen" "$want" || fail "the background shows $seen, not background.jpg's $want"
[ ! -e "$elsewhere/Game.dat" ] || fail "the launcher wrote into the folder it was started from"
echo "installed launcher started from $elsewhere shows its artwork"
