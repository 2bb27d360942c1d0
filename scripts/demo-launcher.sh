# Sourced by the demo scripts: a display and a launcher process, each added
# to the caller's `started` array so that its exit trap ends them. Needs
# `root` set to the repository.

own_display=no

# Uses $DISPLAY when there is one; otherwise starts Xvfb on the first free
# display number, which Xvfb picks and reports itself.
start_display() {
  if [ -n "${DISPLAY:-}" ]; then
    return
  fi
  . "$root/scripts/xvfb.sh"
  start_private_xvfb
  started+=("$XVFB_PID")
  own_display=yes
}

launcher_pid=

# start_launcher INSTALL_DIR LOG: the launcher in its installation folder.
start_launcher() {
  (cd "$1" && exec ./brindleshoreLauncher) >"$2" 2>&1 &
  launcher_pid=$!
  started+=("$launcher_pid")
}
