#!/usr/bin/env bash
# Builds the launcher, lays out a demo installation in build/demo-install and
# runs the launcher there.
#
# With a display ($DISPLAY) the launcher opens on it and stays until you close
# it. Without one it runs on a private Xvfb for a few seconds. Either way a
# screenshot of it goes to build/demo-screenshot.png. Everything the script
# starts is stopped again by its PID when the script ends.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
install_dir=$build/demo-install
screenshot=$build/demo-screenshot.png
launcher_log=$build/demo-launcher.log
settle_seconds=${DEMO_SETTLE_SECONDS:-4}

# ------------------------------------------------------------ bookkeeping

started=()  # PIDs of what this script started, stopped in reverse order

stop_started() {
  local i
  for ((i = ${#started[@]} - 1; i >= 0; i--)); do
    kill "${started[i]}" 2>/dev/null || true
    wait "${started[i]}" 2>/dev/null || true
  done
  started=()
}
trap stop_started EXIT
trap 'exit 130' INT TERM

# A TCP port on 127.0.0.1 that nothing listens on yet.
free_port() {
  local port
  for port in $(seq 18080 18180); do
    if ! (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
      echo "$port"
      return 0
    fi
  done
  echo "no free port between 18080 and 18180" >&2
  return 1
}

# ------------------------------------------------------------ steps

service_port=$(free_port)
service_url="http://127.0.0.1:$service_port/"

# The local update service goes here, listening on $service_port and stopped
# with everything else (add its PID to "started"). Until then nothing answers
# at $service_url and the launcher's news request fails to connect.
start_service() {
  :
}

lay_out_installation() {
  rm -rf "$install_dir"
  mkdir -p "$install_dir"
  cp -R "$root/demo/launcherData" "$install_dir/launcherData"
  cp "$root/demo/brindleshore" "$install_dir/brindleshore"
  chmod +x "$install_dir/brindleshore"
  cp "$build/ui/brindleshoreLauncher" "$install_dir/brindleshoreLauncher"
  sed "s|@SERVER_URL@|$service_url|" "$root/demo/Game.dat.in" >"$install_dir/Game.dat"
}

own_display=no

# Uses $DISPLAY when there is one; otherwise starts Xvfb on the first free
# display number, which Xvfb picks and reports itself.
start_display() {
  if [ -n "${DISPLAY:-}" ]; then
    return
  fi
  local number_file
  number_file=$(mktemp)
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$number_file" 2>/dev/null &
  started+=($!)
  local i
  for ((i = 0; i < 100; i++)); do
    [ -s "$number_file" ] && break
    sleep 0.1
  done
  if [ ! -s "$number_file" ]; then
    rm -f "$number_file"
    echo "Xvfb did not start" >&2
    return 1
  fi
  export DISPLAY=":$(head -n 1 "$number_file")"
  rm -f "$number_file"
  own_display=yes
}

launcher_pid=

start_launcher() {
  (cd "$install_dir" && exec ./brindleshoreLauncher) >"$launcher_log" 2>&1 &
  launcher_pid=$!
  started+=("$launcher_pid")
}

take_screenshot() {
  sleep "$settle_seconds"
  if ! kill -0 "$launcher_pid" 2>/dev/null; then
    echo "The launcher ended early; its output:" >&2
    cat "$launcher_log" >&2
    return 1
  fi
  if [ "$own_display" = yes ]; then
    import -window root "$screenshot"
  else
    # On someone's desktop: the launcher's window only.
    local window
    window=$(xdotool search --onlyvisible --pid "$launcher_pid" 2>/dev/null | head -n 1 || true)
    import -window "${window:-root}" "$screenshot"
  fi
  echo "Screenshot of the demo launcher: $screenshot"
}

# ------------------------------------------------------------ main

"$root/scripts/install-deps.sh"
"$root/scripts/build.sh"
lay_out_installation
echo "Demo installation: $install_dir"
start_service
start_display
start_launcher
take_screenshot
if [ "$own_display" = no ]; then
  echo "The launcher is running on $DISPLAY; close its window to end the demo."
  wait "$launcher_pid" || true
fi
