# Shared by the end-to-end scripts (sourced, not a test of its own): a scratch folder, a
# clean-up on exit that ends the program and the display, and a display of our own.
# After sourcing: $work is the scratch folder; set $app_pid once the program runs.
work=$(mktemp -d)
xvfb_pid=""
app_pid=""
cleanup() {
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# start_xvfb WIDTHxHEIGHTxDEPTH: starts Xvfb on a free display number (Xvfb picks it and
# tells it) and exports DISPLAY; returns non-zero when the display does not come up.
start_xvfb() {
  Xvfb -displayfd 3 -screen 0 "$1" -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
  xvfb_pid=$!
  # A busy machine can take seconds to start it.
  for _ in $(seq 300); do [ -s "$work/display" ] && break; sleep 0.1; done
  if [ ! -s "$work/display" ]; then
    echo "Xvfb gave no display number within 30 s:"
    cat "$work/xvfb.log"
    return 1
  fi
  export DISPLAY=":$(cat "$work/display")"
}
