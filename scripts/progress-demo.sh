#!/usr/bin/env bash
# Shows a long update in progress: publishes one large update (1.0 -> 1.1: a
# big data file and many small ones) into a local update service that sends
# it slowly, lays out a demo installation of 1.0 in build/progress-demo-install
# and runs the launcher there.
#
# Without a display it runs on a private Xvfb, presses the update button and
# photographs the window while the package arrives
# (build/progress-screenshot.png) and while the files are installed
# (build/progress-screenshot-install.png). With a display ($DISPLAY) the
# launcher opens there and you press the update button yourself.
#
# Settings (environment):
#   PROGRESS_DEMO_MB          size of the big file, in MB (default 200)
#   PROGRESS_DEMO_FILES       number of small files (default 400)
#   PROGRESS_DEMO_THROTTLE    the service's bytes per second (default 20000000)
#   PROGRESS_DEMO_SHOT_AFTER  seconds from the button press to the first
#                             screenshot (default 10)
# Everything the script starts is stopped again by its PID when it ends.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
megabytes=${PROGRESS_DEMO_MB:-200}
small_files=${PROGRESS_DEMO_FILES:-400}
throttle=${PROGRESS_DEMO_THROTTLE:-20000000}
shot_after=${PROGRESS_DEMO_SHOT_AFTER:-10}
work=$build/progress-demo
install_dir=$build/progress-demo-install
service_dir=$work/service
download_shot=$build/progress-screenshot.png
install_shot=$build/progress-screenshot-install.png

. "$root/scripts/processes.sh"

# The game as version 1.0 has it, and the files that 1.1 changes or adds.
make_versions() {
  rm -rf "$work" "$install_dir"
  mkdir -p "$work/old/data/levels" "$work/new/data/levels" "$service_dir"
  local i
  for ((i = 1; i <= small_files; i++)); do
    printf 'level %d, version 1.0\n' "$i" >"$work/old/data/levels/level$i.txt"
    printf 'level %d, version 1.1\n' "$i" >"$work/new/data/levels/level$i.txt"
  done
  head -c "$((megabytes * 1024 * 1024))" /dev/urandom >"$work/new/data/world.pak"
  echo "<h2 align=center>A large update is waiting</h2><p>Press <b>Update</b>.</p>" \
    >"$service_dir/news.html"
  "$build/tools/make-update/make-update" --old "$work/old" --new "$work/new" --id 1 \
    --to 1.1 --service "$service_dir" --from 1.0 >/dev/null
}

service_url=
start_service() {
  local log=$work/service.log
  "$build/tools/update-service/update-service" --folder "$service_dir" --port 0 \
    --throttle "$throttle" >"$log" 2>&1 &
  started+=($!)
  local i
  for ((i = 0; i < 100; i++)); do
    service_url=$(sed -n 's/^update-service: serving .* at //p' "$log")
    [ -n "$service_url" ] && return
    sleep 0.1
  done
  echo "The update service did not start:" >&2
  cat "$log" >&2
  return 1
}

lay_out_installation() {
  mkdir -p "$install_dir"
  cp -R "$root/demo/launcherData" "$install_dir/launcherData"
  cp -R "$work/old/data" "$install_dir/data"
  cp "$build/ui/brindleshoreLauncher" "$install_dir/brindleshoreLauncher"
  sed "s|@SERVER_URL@|$service_url|" "$root/demo/Game.dat.in" >"$install_dir/Game.dat"
}

. "$root/scripts/demo-launcher.sh"

# Headless: the window sits at 0,0 without decorations. The update button
# (502,200) appears with the news.
photograph_update() {
  sleep 3
  xdotool mousemove 512 208 click 1
  sleep "$shot_after"
  import -window root "$download_shot"
  echo "Screenshot while downloading: $download_shot"
  local i
  for ((i = 0; i < 600; i++)); do
    [ -d "$install_dir"/Backup_v1.100000 ] && break
    sleep 0.1
  done
  sleep 0.7
  import -window root "$install_shot"
  echo "Screenshot while installing: $install_shot"
  for ((i = 0; i < 600; i++)); do
    grep -q '<version>1.100000</version>' "$install_dir/Game.dat" && break
    sleep 0.2
  done
  echo "Installed version: $(sed -n 's:.*<version>\(.*\)</version>.*:\1:p' "$install_dir/Game.dat")"
}

"$root/scripts/install-deps.sh"
LAUNCHER_TARGETS="brindleshoreLauncher make-update update-service" "$root/scripts/build.sh"
make_versions
start_service
lay_out_installation
echo "Update service: $service_url, sending $throttle bytes a second"
echo "Demo installation: $install_dir"
start_display
start_launcher "$install_dir" "$work/launcher.log"
if [ "$own_display" = yes ]; then
  photograph_update
else
  echo "The launcher is running on $DISPLAY; press Update, close its window to end."
  wait "$launcher_pid" || true
fi
