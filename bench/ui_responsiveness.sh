#!/usr/bin/env bash
# Responsiveness of the desktop program on a full scene, measured from outside: the real
# program under its own Xvfb, driven with xdotool as a user would, with its opt-in probe
# (VANDREL_UI_PROBE) recording the interface thread's stalls, the log's lines, the input it
# gets and every image view's paint, and with window-manager pings (bench/ui_ping.c: a
# _NET_WM_PING every 20 ms, answered from the interface thread's event loop) timed from
# outside. It loads the bands, classifies them (band choice 4, 3, 2 with the 2 % clip
# stretch, which draws the composite first), waits for the results, then zooms and pans the
# class map step by step (or, with --sort, sorts the class table by each of its columns in
# turn, clicking the header), and ends the program through its window menu.
# bench/ui_probe_report.py then prints the longest stall per step, the classification's time
# from the band choice's OK to the class table shown and the redraw time of each zoom and
# pan step.
#
#   bench/ui_responsiveness.sh BUILD_DIR [--probe FILE] [--bins N | --cluster K] [--sort] [--batch]
#                              [BAND...]
#
#   --probe FILE  keep the probe's timeline there (the pings beside it, FILE.ping)
#   --bins N      classify N equal bins per band (the settings store's choice), else exact levels
#   --cluster K   k-means clusters instead of classes, K of them (seed 1, as the batch tool's default)
#   --sort        sort the class table by every column instead of zooming and panning
#   --batch       first time the batch tool's whole run on the same bands (--rgb 4,3,2, the
#                 same bins), for the ratio of the two classifications
#
# Without bands it makes the Landsat-8-size scene with bench/landsat_scene.py in
# $VANDREL_SCENE_DIR (kept there for the next run; a temporary folder when unset) and uses its
# seven DEFLATE bands. Needs Xvfb, xdotool, a C compiler with libxcb and, for the scene,
# python3-gdal and python3-numpy.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "$1" && pwd)
shift
probe=""
bins=""
cluster=""
sort=""
batch=""
while [ $# -gt 0 ]; do
  case "$1" in
    --probe) probe=$2; shift 2 ;;
    --bins) bins=$2; shift 2 ;;
    --cluster) cluster=$2; shift 2 ;;
    --sort) sort=1; shift ;;
    --batch) batch=1; shift ;;
    *) break ;;
  esac
done
app="$build/app/vandrel"
[ -x "$app" ] || { echo "missing $app"; exit 1; }

# shellcheck source=../tests/e2e/lib.sh
source "$here/../tests/e2e/lib.sh"
[ -n "$probe" ] || probe="$work/probe.txt"
ping_file="$probe.ping"
rm -f "$probe" "$ping_file"
cc -O2 -o "$work/ui_ping" "$here/ui_ping.c" -lxcb || { echo "cannot build ui_ping"; exit 1; }

bands=("$@")
if [ ${#bands[@]} -eq 0 ]; then
  scene=${VANDREL_SCENE_DIR:-$work/scene}
  mapfile -t bands < <(/usr/bin/python3 "$here/landsat_scene.py" --scene-only --work "$scene")
fi
[ ${#bands[@]} -ge 1 ] || { echo "no bands"; exit 1; }
for i in "${!bands[@]}"; do bands[i]=$(realpath "${bands[i]}"); done

start_xvfb 1280x1024x24 || exit 1

# shellcheck source=desktop_driver.sh
source "$here/desktop_driver.sh"
set_band_list "${bands[@]}"
key="$work/reg/HKEY_LOCAL_MACHINE/Software/Morvaine"
[ -n "$bins" ] && [ -n "$cluster" ] && { echo "--bins or --cluster, not both"; exit 1; }
choice=${bins:-none}
[ -n "$cluster" ] && choice="$cluster:kmeans"
{ printf 'REG_SZ\n'; printf '%s' "$choice"; printf '\0'; } >"$key/Vandrel.Bins.value"

# The batch tool's whole run on the same bands, right before the desktop program's.
batch_seconds=""
if [ -n "$batch" ]; then
  cli="$build/cli/vandrel-cli"
  [ -x "$cli" ] || { echo "missing $cli"; exit 1; }
  # shellcheck disable=SC2046
  /usr/bin/time -f %e -o "$work/batch.time" "$cli" -q -o "$work/batch" --rgb 4,3,2 \
    $([ -n "$bins" ] && echo --bins "$bins") $([ -n "$cluster" ] && echo --cluster "$cluster") \
    "${bands[@]}"
  batch_seconds=$(tail -1 "$work/batch.time")
  rm -rf "$work/batch"
fi

# centre NAME: the screen position of the middle of a named widget, as the probe last saw it.
centre() {
  awk -v n="$1" '$1 == "widget" && $2 == n { x = $3 + int($5 / 2); y = $4 + int($6 / 2) }
                 END { if (x == "") exit 1; print x, y }' "$probe"
}

click_widget() {
  local at
  at=$(centre "$1") || fail "the probe saw no widget $1"
  # shellcheck disable=SC2086
  xdotool mousemove $at click 1
}

cd "$work/run"
VANDREL_REGISTRY="$work/reg" VANDREL_UI_PROBE="$probe" QT_QPA_PLATFORM=xcb "$app" \
  </dev/null >"$work/app.out" 2>&1 &
app_pid=$!
wait_for 60 '^widget Button3 '
main=$(window_named '^Vandrel')
"$work/ui_ping" "$main" "$ping_file" 20 &
ping_pid=$!
sleep 1

# Load, then classify: the confirmation (its default button is "Yes"), then the band choice:
# red 4, green 3, blue 2, the composite shown with the 2 % clip stretch, "&OK" (its middle at
# 109, 166 in the dialog).
click_widget Button3
wait_for 600 '^line .* - (Success: Loaded the bitmaps|Error: )'
grep -Eq '^line .* - Error: ' "$probe" && fail "$(grep -E '^line .* - Error: ' "$probe")"
click_widget Button5
window_named '^Confirm$' >/dev/null
sleep 0.5
xdotool key Return
dialog=$(window_named '^Choose the components$')
sleep 0.5
xdotool key Down Down Down Tab Down Down Tab Down Tab Down Down
eval "$(xdotool getwindowgeometry --shell "$dialog")"
xdotool mousemove $((X + 109)) $((Y + 166)) click 1
wait_for 1800 '^line .* - (Success: (Classification|Clustering) finished|Error: )'
grep -Eq '^line .* - Error: ' "$probe" && fail "$(grep -E '^line .* - Error: ' "$probe")"
wait_for 600 '^mark .* class-table-shown'
# The results settle: reduced copies for zooming out are built on a worker meanwhile.
sleep 5

# section I: "X W" of the class table's header section I on the screen, as last noted.
section() {
  awk -v i="$1" '$1 == "mark" && $3 == "class-header" {
                   for (k = 8; k <= NF; ++k) { split($k, s, ":"); if (s[1] == i) { x = s[2]; w = s[3] } }
                   hx = $4; hy = $5; hw = $6; hh = $7 }
                 END { if (x == "") exit 1; print x, w, hx, hy, hw, hh }' "$probe"
}

sorted_count() { grep -c '^mark .* class-table-sorted' "$probe" || true; }

if [ -n "$sort" ]; then
  # Sort by each column in turn: the legend first, then, with the current cell moved one
  # column right each time (which scrolls the header to it), each column's header section.
  # A sort drops the current cell when its class moves past the rows the view has been
  # handed: before each move right, a click into the first row under the column last sorted
  # sets it again (and selects that row's class, which the next sort may move far down).
  columns=$(awk '$1 == "mark" && $3 == "class-header" { n = NF - 7 } END { print n }' "$probe")
  read -r x w hx hy hw hh < <(section 1) || fail "no class header"
  xdotool mousemove $((x + w / 2)) $((hy + hh + 8)) click 1
  sleep 0.5
  for ((i = 0; i < columns; ++i)); do
    if [ "$i" -ge 2 ]; then
      read -r x w hx hy hw hh < <(section $((i - 1))) || fail "no section $((i - 1))"
      left=$((x > hx ? x : hx))
      right=$((x + w < hx + hw ? x + w : hx + hw))
      xdotool mousemove $(((left + right) / 2)) $((hy + hh + 8)) click 1
      sleep 0.5
      xdotool key Right
      sleep 0.5
    fi
    read -r x w hx hy hw hh < <(section "$i") || fail "no section $i"
    # The visible part of the section, its middle.
    left=$((x > hx ? x : hx))
    right=$((x + w < hx + hw ? x + w : hx + hw))
    [ "$right" -gt "$left" ] || fail "section $i is not shown"
    before=$(sorted_count)
    xdotool mousemove $(((left + right) / 2)) $((hy + hh / 2)) click 1
    for _ in $(seq 1200); do
      [ "$(sorted_count)" -gt "$before" ] && break
      kill -0 "$app_pid" 2>/dev/null || fail "the program ended while sorting"
      sleep 0.1
    done
    [ "$(sorted_count)" -gt "$before" ] || fail "column $i was not sorted within 120 s"
    sleep 1
  done
else

# Zoom and pan the class map, one step at a time, each given time to be drawn.
# Into the class map, near its top-left corner, which the page shows.
read -r cx cy < <(awk '$1 == "widget" && $2 == "Image1" { x = $3 + 100; y = $4 + 100 }
                       END { if (x == "") exit 1; print x, y }' "$probe") || fail "no Image1"
xdotool mousemove "$cx" "$cy" click 1
sleep 0.5
for k in minus minus minus minus plus plus plus 0 1; do
  xdotool key "$k"
  sleep 0.6
done
for _ in 1 2 3; do
  xdotool keydown ctrl click 5 keyup ctrl
  sleep 0.6
done
xdotool key 1
sleep 0.6
xdotool mousedown 2
for _ in $(seq 12); do
  xdotool mousemove_relative -- -25 -15
  sleep 0.3
done
xdotool mouseup 2
sleep 0.5
fi

# "Close" from the window menu (Alt+Space: Minimise, Close, Help, About).
xdotool windowfocus "$main" 2>/dev/null || true
xdotool key --window "$main" alt+space
sleep 0.5
xdotool key Down Down Return
for _ in $(seq 300); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$app_pid" 2>/dev/null && fail "the program did not end"
wait "$app_pid" || fail "the program failed"
app_pid=""
wait_for 1 '^max-gap '
kill -TERM "$ping_pid" 2>/dev/null || true
wait "$ping_pid" 2>/dev/null || true

echo "$(date -u '+%Y-%m-%d %H:%M UTC'), load average $(cut -d' ' -f1-3 /proc/loadavg)," \
  "${#bands[@]} bands, bins: ${bins:-none}${cluster:+, $cluster k-means clusters}"
/usr/bin/python3 "$here/ui_probe_report.py" "$probe" --ping "$ping_file" \
  ${batch_seconds:+--batch-seconds "$batch_seconds"}
