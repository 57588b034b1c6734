#!/usr/bin/env bash
# The real desktop program under Xvfb: the splash shows first and alone, with its picture,
# for about 3 s; then the main window appears. "Splash again" shows it once more inside the
# running program, which goes on afterwards.
# Usage: splash_e2e.sh BUILD-DIR SOURCE-DIR
set -euo pipefail
build=$(cd "$1" && pwd)
src=$(cd "$2" && pwd)
bin=$build/app/vandrel
if [ ! -x "$bin" ]; then
  echo "FAIL: $bin was not built"
  exit 1
fi

source "$(dirname "$0")/lib.sh"

fail() {
  echo "FAIL: $*"
  echo "--- windows on the display:"
  xwininfo -root -tree 2>/dev/null | grep -E '^ +0x' | head -20 || true
  echo "--- program output:"
  cat "$work/app.log" 2>/dev/null || true
  exit 1
}

start_xvfb 1024x768x24 || fail "Xvfb did not start"

now_ms() { echo $(($(date +%s%N) / 1000000)); }

# The splash: the program's visible 240 x 150 window, if any (its id).
splash_window() {
  local id
  for id in $(xdotool search --onlyvisible --pid "$app_pid" 2>/dev/null); do
    if xwininfo -id "$id" 2>/dev/null | grep -q 'geometry 240x150+'; then
      echo "$id"
      return 0
    fi
  done
  return 1
}
main_window() { xdotool search --all --onlyvisible --pid "$app_pid" --name '^Vandrel - ' 2>/dev/null | head -1; }

# Waits up to $1 ms for command $2 to succeed, looking from time $3 on (ms). Prints two
# times that bracket the change: the start of the last look that failed (or $3), and the end
# of the look that succeeded. On a busy machine one look can take long; the bracket stays
# true however long it takes.
wait_for() {
  local limit=$(($(now_ms) + $1)) before=$3 attempt
  while attempt=$(now_ms) && [ "$attempt" -lt "$limit" ]; do
    if $2 >/dev/null; then
      echo "$before $(now_ms)"
      return 0
    fi
    before=$attempt
    sleep 0.05
  done
  return 1
}
# Timing uses one quick look at the window tree: the splash's window exists from its
# creation until it has been destroyed.
splash_exists() { xwininfo -root -tree 2>/dev/null | grep -q ' 240x150+'; }
no_splash() { ! splash_exists; }

# The picture's colour at (200, 140), which no text covers.
expected=$(convert "$src/shell/res/splash.bmp" -format '%[fx:int(255*p{200,140}.r)],%[fx:int(255*p{200,140}.g)],%[fx:int(255*p{200,140}.b)]' info:)
screen_pixel() {
  import -window root -crop "1x1+$1+$2" -depth 8 txt:- 2>/dev/null |
    sed -n 's/.*(\([0-9]*\),\([0-9]*\),\([0-9]*\).*/\1,\2,\3/p' | head -1
}

# One splash, seen from outside: it shows its picture, no main window shows with it, and it
# closes itself about 3 s after it appeared. $2: the time (ms) of the action that opens it.
check_splash() {
  local what=$1 since=$2 shown gone id geometry x y pixel="" shown_lo shown_hi gone_lo gone_hi
  # Starting a program on a busy machine can take long.
  shown=$(wait_for 60000 splash_exists "$since") || fail "$what: no splash appeared within 60 s"
  read -r shown_lo shown_hi <<<"$shown"
  id=$(wait_for 3000 splash_window "$shown_lo" >/dev/null && splash_window) ||
    fail "$what: the splash window exists but is not shown"
  geometry=$(xwininfo -id "$id" | sed -n 's/.*geometry 240x150+\([0-9]*\)+\([0-9]*\).*/\1 \2/p')
  read -r x y <<<"$geometry"
  [ "$x" = 392 ] && [ "$y" = 309 ] || fail "$what: splash at ($x, $y), expected (392, 309)"
  # A window is painted some time after it is mapped.
  picture_shown() { pixel=$(screen_pixel $((x + 200)) $((y + 140))); [ "$pixel" = "$expected" ]; }
  wait_for 2000 picture_shown "$shown_lo" >/dev/null ||
    fail "$what: splash shows $pixel at (200, 140), picture has $expected"
  if [ "$what" = start-up ] && [ -n "$(main_window)" ]; then
    fail "start-up: the main window shows while the splash does"
  fi
  gone=$(wait_for 10000 no_splash "$shown_hi") || fail "$what: the splash did not close within 10 s"
  read -r gone_lo gone_hi <<<"$gone"
  # At most and at least how long it was there.
  local longest=$((gone_hi - shown_lo)) shortest=$((gone_lo - shown_hi))
  echo "$what: splash at ($x, $y) for $shortest to $longest ms"
  # 3000 ms from its creation, which comes a little before it shows.
  [ "$longest" -ge 2400 ] || fail "$what: splash gone after at most $longest ms"
  [ "$shortest" -le 5000 ] || fail "$what: splash still there after $shortest ms"
}

cd "$work"
export VANDREL_REGISTRY=$work/registry
mkdir -p "$VANDREL_REGISTRY"
launched=$(now_ms)
"$bin" </dev/null >"$work/app.log" 2>&1 &
app_pid=$!

# Start-up: the splash shows alone; the main window waits for it.
check_splash "start-up" "$launched"
wait_for 20000 main_window "$(now_ms)" >/dev/null || fail "no main window within 20 s of the splash"
main=$(main_window)
echo "main window: $(xdotool getwindowname "$main")"

# "Splash again" (left 8, top 56, 75 x 25 on the top panel) inside the running program.
read -r mx my < <(xwininfo -id "$main" | awk '/Absolute upper-left X/ {x=$NF} /Absolute upper-left Y/ {y=$NF} END {print x, y}')
clicked=$(now_ms)
xdotool mousemove $((mx + 45)) $((my + 68)) click 1
check_splash "Splash again" "$clicked"
kill -0 "$app_pid" 2>/dev/null || fail "the program ended after Splash again"
[ -n "$(main_window)" ] || fail "the main window is gone after Splash again"
echo "PASS"
