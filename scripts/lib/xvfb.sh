# Sourced by scripts: starts a private Xvfb, waits until it accepts clients
# and exports DISPLAY. Sets xvfb_pid. Display numbers start at 10, leaving the
# low ones to real desktops; a number whose lock another server holds makes
# Xvfb exit, and the next is tried, so parallel runs never share or kill each
# other's display.
# -noreset: by default the server resets when its last client disconnects
# and drops every client that connects during the reset, so a program
# started just as another one ends fails with "could not connect to display".
start_xvfb() {
  local ready n
  ready=$(mktemp)
  for n in $(seq 10 99); do
    : >"$ready"
    Xvfb ":$n" -displayfd 1 -screen 0 1280x800x24 -nolisten tcp -noreset >"$ready" 2>/dev/null &
    xvfb_pid=$!
    # It writes the number once it accepts clients, or exits at once.
    while kill -0 "$xvfb_pid" 2>/dev/null; do
      if [ -s "$ready" ]; then
        DISPLAY=:$(head -n 1 "$ready")
        export DISPLAY
        rm -f "$ready"
        return 0
      fi
      sleep 0.1
    done
    wait "$xvfb_pid" 2>/dev/null || true
  done
  rm -f "$ready"
  xvfb_pid=
  echo "cannot start Xvfb" >&2
  return 1
}
