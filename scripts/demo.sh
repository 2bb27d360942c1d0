#!/usr/bin/env bash
# Builds the launcher, starts a local update service with a demo news text and
# a chain of two pending updates (1.0 -> 1.1 -> 1.2), lays out a demo
# installation of version 1.0 in build/demo-install and runs the launcher
# there. The second update's package is fetched from a local nginx (a stand-in
# for a studio's CDN) that serves build/demo-service/cdn. The updates are
# signed with a studio key made afresh for each run (build/demo-key/studio.key),
# whose public key goes into the installation's Game.dat: the demo
# installation takes signed updates only.
#
# With a display ($DISPLAY) the launcher opens on it and stays until you close
# it. Without one it runs on a private Xvfb: the script takes a screenshot
# (build/demo-screenshot.png), presses the update button, and takes another
# once the update has run (build/demo-screenshot-updated.png). Everything the
# script starts is stopped again by its PID when the script ends.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
install_dir=$build/demo-install
service_dir=$build/demo-service
screenshot=$build/demo-screenshot.png
updated_screenshot=$build/demo-screenshot-updated.png
launcher_log=$build/demo-launcher.log
service_log=$build/demo-service.log
key_dir=$build/demo-key
settle_seconds=${DEMO_SETTLE_SECONDS:-4}

# ------------------------------------------------------------ bookkeeping

. "$root/scripts/processes.sh"

# ------------------------------------------------------------ steps

service_url=
update_key=

# A new studio key pair for this run; never one kept in the repository.
make_studio_key() {
  rm -rf "$key_dir"
  mkdir -p "$key_dir"
  chmod 700 "$key_dir"
  update_key=$("$build/tools/make-update/make-update" keygen "$key_dir/studio.key" 2>/dev/null)
  echo "Studio key for signing the demo's updates: $key_dir/studio.key"
}

# The local update service on a free port of 127.0.0.1, serving the demo news
# and the published update chain from build/demo-service.
start_service() {
  rm -rf "$service_dir"
  mkdir -p "$service_dir"
  cat >"$service_dir/news.html" <<'NEWS'
<h2 align=center>News from Brindleshore</h2>
<p>This text comes from the local update service (news.html in
build/demo-service). Two updates are waiting: press <b>Update</b> to install
1.1 and 1.2 in one go. The second one's package comes from a local web
server (nginx), as a studio's CDN would serve it.</p>
NEWS
  mkdir -p "$service_dir/cdn"
  start_web_server "$service_dir/cdn"
  echo "Web server for packages: $WEB_SERVER_URL (folder $service_dir/cdn)"
  "$root/scripts/make-demo-updates.sh" "$service_dir" "$key_dir/studio.key" "$WEB_SERVER_URL" \
    >/dev/null
  "$build/tools/update-service/update-service" --folder "$service_dir" --port 0 >"$service_log" 2>&1 &
  started+=($!)
  local i
  for ((i = 0; i < 100; i++)); do
    service_url=$(sed -n 's/^update-service: serving .* at //p' "$service_log")
    [ -n "$service_url" ] && break
    sleep 0.1
  done
  if [ -z "$service_url" ]; then
    echo "The update service did not start; its output:" >&2
    cat "$service_log" >&2
    return 1
  fi
  echo "Update service: $service_url (folder $service_dir)"
}

lay_out_installation() {
  rm -rf "$install_dir"
  mkdir -p "$install_dir"
  cp -R "$root/demo/launcherData" "$install_dir/launcherData"
  cp "$root/demo/brindleshore" "$install_dir/brindleshore"
  chmod +x "$install_dir/brindleshore"
  cp "$build/ui/brindleshoreLauncher" "$install_dir/brindleshoreLauncher"
  sed -e "s|@SERVER_URL@|$service_url|" -e "s|</game>|$update_key\n</game>|" \
    "$root/demo/Game.dat.in" >"$install_dir/Game.dat"
}

. "$root/scripts/demo-launcher.sh"
. "$root/scripts/web-server.sh"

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

# Headless only: press the update-available button (the window sits at 0,0
# without decorations) and photograph the result once both updates are in.
run_update_headless() {
  xdotool mousemove 525 370 click 1
  local i
  for ((i = 0; i < 100; i++)); do
    grep -q '<version>1.200000</version>' "$install_dir/Game.dat" && break
    sleep 0.2
  done
  sleep "$settle_seconds"
  import -window root "$updated_screenshot"
  echo "Installed version: $(sed -n 's:.*<version>\(.*\)</version>.*:\1:p' "$install_dir/Game.dat")"
  echo "The web server's requests:"
  sed 's/^/  /' "$WEB_SERVER_LOG"
  echo "Screenshot after pressing update: $updated_screenshot"
}

# ------------------------------------------------------------ main

"$root/scripts/install-deps.sh"
LAUNCHER_TARGETS="brindleshoreLauncher make-update update-service" "$root/scripts/build.sh"
make_studio_key
start_service
lay_out_installation
echo "Demo installation: $install_dir"
start_display
start_launcher "$install_dir" "$launcher_log"
take_screenshot
if [ "$own_display" = yes ]; then
  run_update_headless
else
  echo "The launcher is running on $DISPLAY; close its window to end the demo."
  wait "$launcher_pid" || true
fi
