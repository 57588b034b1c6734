# Shared by the scripts that drive the desktop program under Xvfb (sourced after
# tests/e2e/lib.sh, not run on its own): the band list set in the program's settings store,
# and waiting for a record of its probe. Uses $work, $probe and $app_pid.

# set_band_list BAND...: the band list, from the settings store as the program keeps it;
# also makes $work/run, the folder the program runs in.
set_band_list() {
  local key="$work/reg/HKEY_LOCAL_MACHINE/Software/Morvaine" list="" b
  mkdir -p "$key" "$work/run"
  for b in "$@"; do list+="${list:+,}$b"; done
  { printf 'REG_SZ\n'; printf '%s' "$list"; printf '\0'; } >"$key/Vandrel.BMPs.value"
}

fail() {
  echo "FAIL: $*" >&2
  [ -f "$work/app.out" ] && tail -5 "$work/app.out" >&2
  exit 1
}

# wait_for SECONDS PATTERN: until a record of the probe matches the extended regex.
wait_for() {
  local tries=$(($1 * 10))
  for _ in $(seq "$tries"); do
    grep -Eq "$2" "$probe" 2>/dev/null && return 0
    kill -0 "$app_pid" 2>/dev/null || fail "the program ended while waiting for /$2/"
    sleep 0.1
  done
  fail "no /$2/ within $1 s"
}

# start_program: the program in $work/run, with the settings store of set_band_list and the
# probe; sets $app_pid and waits until its main window is shown.
start_program() {
  (cd "$work/run" && VANDREL_REGISTRY="$work/reg" VANDREL_UI_PROBE="$probe" QT_QPA_PLATFORM=xcb \
    exec "$app" </dev/null >"$work/app.out" 2>&1) &
  app_pid=$!
  wait_for 60 '^widget Button3 '
}

# widget_centre NAME: "X Y", the middle of a named widget as the probe last placed it.
widget_centre() {
  awk -v name="$1" '$1 == "widget" && $2 == name { x = $3 + int($5 / 2); y = $4 + int($6 / 2) }
                    END { if (x == "") exit 1; print x, y }' "$probe"
}

# window_named TITLE: the id of the shown window of that title, waited for.
window_named() {
  local w=""
  for _ in $(seq 300); do
    w=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -1 || true)
    [ -n "$w" ] && { echo "$w"; return 0; }
    sleep 0.1
  done
  fail "no window \"$1\""
}
