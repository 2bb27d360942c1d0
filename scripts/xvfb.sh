# Sourced by the scripts: start_private_xvfb starts an Xvfb on a display
# number that the server picks itself (no race with other X servers on the
# machine), exports DISPLAY and sets XVFB_PID. The caller stops it by that PID.
# -noreset: an X server resets whenever its last client disconnects, and a
# test that connects during the reset is refused.
start_private_xvfb() {
  local number_file i
  number_file=$(mktemp)
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$number_file" 2>/dev/null &
  XVFB_PID=$!
  for ((i = 0; i < 100; i++)); do
    [ -s "$number_file" ] && break
    sleep 0.1
  done
  if [ ! -s "$number_file" ]; then
    rm -f "$number_file"
    kill "$XVFB_PID" 2>/dev/null || true
    echo "Xvfb did not start" >&2
    return 1
  fi
  export DISPLAY=":$(head -n 1 "$number_file")"
  rm -f "$number_file"
}
