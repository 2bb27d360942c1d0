# Sourced by the demo scripts: what a script starts goes into "started" and
# is stopped again, by its PID and in reverse order, when the script ends.
started=()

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
