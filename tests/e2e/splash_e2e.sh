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

# Waits up to $1 ms for command $2 to succeed; prints when the successful attempt started,
# so that appearing and vanishing are timed alike.
wait_for() {
  local limit=$(($(now_ms) + $1)) attempt
  while attempt=$(now_ms) && [ "$attempt" -lt "$limit" ]; do
    if $2 >/dev/null; then
      echo "$attempt"
      return 0
    fi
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
# closes itself about 3 s after it appeared.
check_splash() {
  local what=$1 shown id geometry x y pixel gone
  shown=$(wait_for 10000 splash_exists) || fail "$what: no splash appeared"
  id=$(wait_for 2000 splash_window >/dev/null && splash_window) || fail "$what: the splash is not shown"
  geometry=$(xwininfo -id "$id" | sed -n 's/.*geometry 240x150+\([0-9]*\)+\([0-9]*\).*/\1 \2/p')
  read -r x y <<<"$geometry"
  [ "$x" = 392 ] && [ "$y" = 309 ] || fail "$what: splash at ($x, $y), expected (392, 309)"
  pixel=$(screen_pixel $((x + 200)) $((y + 140)))
  [ "$pixel" = "$expected" ] || fail "$what: splash shows $pixel at (200, 140), picture has $expected"
  if [ "$what" = start-up ] && [ -n "$(main_window)" ]; then
    fail "start-up: the main window shows while the splash does"
  fi
  gone=$(wait_for 8000 no_splash) || fail "$what: the splash did not close"
  local lasted=$((gone - shown))
  echo "$what: splash at ($x, $y) for about $lasted ms"
  # 3000 ms, give or take what polling a busy machine costs.
  [ "$lasted" -ge 2400 ] && [ "$lasted" -le 5000 ] || fail "$what: splash lasted $lasted ms"
}

cd "$work"
export VANDREL_REGISTRY=$work/registry
mkdir -p "$VANDREL_REGISTRY"
"$bin" </dev/null >"$work/app.log" 2>&1 &
app_pid=$!

# Start-up: the splash shows alone; the main window waits for it.
check_splash "start-up"
wait_for 5000 main_window >/dev/null || fail "no main window after the splash"
main=$(main_window)
echo "main window: $(xdotool getwindowname "$main")"

# "Splash again" (left 8, top 56, 75 x 25 on the top panel) inside the running program.
read -r mx my < <(xwininfo -id "$main" | awk '/Absolute upper-left X/ {x=$NF} /Absolute upper-left Y/ {y=$NF} END {print x, y}')
xdotool mousemove $((mx + 45)) $((my + 68)) click 1
check_splash "Splash again"
kill -0 "$app_pid" 2>/dev/null || fail "the program ended after Splash again"
[ -n "$(main_window)" ] || fail "the main window is gone after Splash again"
echo "PASS"
