#!/usr/bin/env bash
# How soon a Cancel acts during a load in the desktop program, measured from outside: the real
# program under its own Xvfb, its band list set in its settings store, "Load" clicked with
# xdotool; once unhindered to time the whole load, then in each round "Load" again and, after a
# delay that moves across the load from round to round, "Cancel". The times come from the
# program's probe (VANDREL_UI_PROBE): from the Cancel press reaching the button to the line
# that says what became of it, "Error: Loading cancelled. ..." or "Cancel came too late: ...".
# Prints one line per round and the longest and middle times of the cancelled rounds; the load
# averages at the start and the end tell how busy the machine was.
#
#   bench/cancel_latency.sh BUILD_DIR [--rounds N] [--probe FILE] [--classify]
#                           [--bins N | --cluster K] BAND...|MTL
#
#   --rounds N    rounds of Load and Cancel (default 10)
#   --probe FILE  keep the probe's timeline there
#   --classify    the bands loaded once, Cancel during "Classify" instead (confirmed, band
#                 choice 4, 3, 2 with the 2 % clip stretch, timed from its OK), answered by
#                 "Error: Classification cancelled. ..." or "Cancel came too late: ..."
#   --bins N      with --classify: N equal bins per band (the settings store's choice)
#   --cluster K   with --classify: K k-means clusters instead of classes
#
# Needs Xvfb and xdotool.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "$1" && pwd)
shift
rounds=10
keep=""
classify=""
choice=none
bands=()
while [ $# -gt 0 ]; do
  case "$1" in
    --rounds) rounds=$2; shift 2 ;;
    --probe) keep=$(realpath "$2"); shift 2 ;;
    --classify) classify=1; shift ;;
    --bins) choice=$2; shift 2 ;;
    --cluster) choice="$2:kmeans"; shift 2 ;;
    *) bands+=("$(realpath "$1")"); shift ;;
  esac
done
app="$build/app/vandrel"
[ -x "$app" ] || { echo "missing $app" >&2; exit 1; }
[ ${#bands[@]} -ge 1 ] || { echo "no bands" >&2; exit 1; }
[ "$rounds" -ge 1 ] 2>/dev/null || { echo "--rounds wants a number above 0" >&2; exit 1; }

# shellcheck source=../tests/e2e/lib.sh
source "$here/../tests/e2e/lib.sh"
probe="$work/probe.txt"
[ -n "$keep" ] && trap 'cp "$probe" "$keep" 2>/dev/null; cleanup' EXIT
start_xvfb 1280x1024x24 >&2 || exit 1
# shellcheck source=desktop_driver.sh
source "$here/desktop_driver.sh"
set_band_list "${bands[@]}"
{ printf 'REG_SZ\n'; printf '%s' "$choice"; printf '\0'; } \
  >"$work/reg/HKEY_LOCAL_MACHINE/Software/Morvaine/Vandrel.Bins.value"

echo "load average at the start: $(cut -d' ' -f1-3 /proc/loadavg)"
start_program
sleep 1

# records_since N PATTERN: whether a record after the first N lines of the probe matches.
records_since() { tail -n +"$(($1 + 1))" "$probe" | grep -Eq "$2"; }
# wait_since N SECONDS PATTERN: until a record after the first N lines matches.
wait_since() {
  local tries=$(($2 * 10))
  for _ in $(seq "$tries"); do
    records_since "$1" "$3" && return 0
    kill -0 "$app_pid" 2>/dev/null || fail "the program ended while waiting for /$3/"
    sleep 0.1
  done
  return 1
}
lines() { wc -l <"$probe"; }
# answered MARK WORDS: "MS OUTCOME" for the first line after record MARK that answers a Cancel
# ("WORDS" for one that took effect, or "Cancel came too late"), MS from the last press before it.
answered() {
  tail -n +"$(($1 + 1))" "$probe" |
    awk -v words="$2" '$1 == "input" && $4 == "press" { press = $2 }
                       $1 == "line" && (index($0, words) || /Cancel came too late/) {
                         printf "%d %s\n", $2 - press, (index($0, words) ? "cancelled" : "too-late")
                         exit }'
}
# summary MS...: the middle and the longest of the cancelled rounds' times.
summary() {
  [ $# -gt 0 ] || return 0
  printf '%s\n' "$@" | sort -n |
    awk '{ v[NR] = $1 } END { printf "cancelled rounds: %d, middle %d ms, longest %d ms\n",
                              NR, v[int((NR + 1) / 2)], v[NR] }'
}

read -r lx ly < <(widget_centre Button3) || fail "no Button3"
done_line='^line .* - (Success: Loaded the bitmaps|Error: )'

if [ -n "$classify" ]; then
  # Classify from the "combined RGB" page (the results show the other one): confirmed, the
  # band choice made, and its OK (at 109, 166 in the dialog) pressed last.
  start_classify() {
    read -r px py < <(awk '$1 == "widget" && $2 == "PageControl1" { print $3 + 40, $4 + 12 }' "$probe")
    xdotool mousemove "$px" "$py" click 1
    sleep 0.3
    xdotool mousemove $(widget_centre Button5) click 1
    window_named '^Confirm$' >/dev/null
    sleep 0.3
    xdotool key Return
    local dialog
    dialog=$(window_named '^Choose the components$')
    sleep 0.3
    xdotool key Down Down Down Tab Down Down Tab Down Tab Down Down
    eval "$(xdotool getwindowgeometry --shell "$dialog")"
    xdotool mousemove $((X + 109)) $((Y + 166)) click 1
  }
  now_ms() { echo $(($(date +%s%N) / 1000000)); }
  finished='^line .* - (Success: (Classification|Clustering) finished|Error: )'
  mark=$(lines)
  xdotool mousemove "$lx" "$ly" click 1
  wait_since "$mark" 900 "$done_line" || fail "the load did not end within 900 s"
  records_since "$mark" '^line .* - Error: ' && fail "$(grep -E '^line .* - Error: ' "$probe")"
  shortest=""
  for _ in 1 2; do
    mark=$(lines)
    start_classify
    began=$(now_ms)
    wait_since "$mark" 1800 "$finished" || fail "the classification did not end"
    records_since "$mark" '^line .* - Error: ' && fail "$(grep -E '^line .* - Error: ' "$probe")"
    took=$(($(now_ms) - began))
    echo "whole classification: $took ms (from the band choice's OK, as seen from here)"
    [ -z "$shortest" ] || [ "$took" -lt "$shortest" ] && shortest=$took
    sleep 2
  done
  read -r cx cy < <(widget_centre CancelButton) || fail "the Cancel button was never shown"
  outcome='^line .* - (Error: Classification cancelled\. The results shown before are kept\.|Cancel came too late: )'
  cancelled=()
  for round in $(seq "$rounds"); do
    delay_ms=$((shortest * (5 + 80 * (round - 1) / (rounds > 1 ? rounds - 1 : 1)) / 100))
    mark=$(lines)
    start_classify
    sleep "$(awk -v ms="$delay_ms" 'BEGIN { printf "%.3f", ms / 1000 }')"
    xdotool mousemove "$cx" "$cy" click 1
    wait_since "$mark" 1800 "$outcome|$finished" || fail "round $round: the classification did not end"
    if ! wait_since "$mark" 3 "$outcome"; then
      echo "round $round: Cancel at $delay_ms ms came after the classification had ended (no line)"
      sleep 2
      continue
    fi
    read -r ms what < <(answered "$mark" "Classification cancelled.")
    echo "round $round: Cancel at $delay_ms ms of the classification: $what after $ms ms"
    [ "$what" = cancelled ] && cancelled+=("$ms")
    sleep 2
  done
  summary "${cancelled[@]}"
  echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
  exit 0
fi

# The whole load, unhindered, three times (the first reads the files into the system's
# cache): the rounds' delays spread over the shortest, as loads vary on a busy machine.
shortest=""
for _ in 1 2 3; do
  mark=$(lines)
  xdotool mousemove "$lx" "$ly" click 1
  wait_since "$mark" 900 "$done_line" || fail "the load did not end within 900 s"
  records_since "$mark" '^line .* - Error: ' && fail "$(grep -E '^line .* - Error: ' "$probe")"
  load_ms=$(tail -n +"$((mark + 1))" "$probe" |
    awk '$1 == "input" && $4 == "press" && start == "" { start = $2 }
         $1 == "line" && /Success: Loaded the bitmaps/ { printf "%d\n", $2 - start; exit }')
  echo "whole load: $load_ms ms"
  [ -z "$shortest" ] || [ "$load_ms" -lt "$shortest" ] && shortest=$load_ms
  sleep 0.5
done
read -r cx cy < <(widget_centre CancelButton) || fail "the Cancel button was never shown"

cancelled=()
for round in $(seq "$rounds"); do
  # From 5 % to 85 % of the shortest load, evenly.
  delay_ms=$((shortest * (5 + 80 * (round - 1) / (rounds > 1 ? rounds - 1 : 1)) / 100))
  mark=$(lines)
  xdotool mousemove "$lx" "$ly" click 1
  sleep "$(awk -v ms="$delay_ms" 'BEGIN { printf "%.3f", ms / 1000 }')"
  xdotool mousemove "$cx" "$cy" click 1
  outcome='^line .* - (Error: Loading cancelled\. The bands loaded before are kept\.|Cancel came too late: )'
  wait_since "$mark" 900 "$outcome|$done_line" || fail "round $round: the load did not end"
  # A load that ended first may still have its Cancel answered as too late; else the click
  # found no command running.
  if ! wait_since "$mark" 3 "$outcome"; then
    echo "round $round: Cancel at $delay_ms ms came after the load had ended (no line)"
    continue
  fi
  # The Cancel press: the last press before the line that answers it.
  read -r ms what < <(answered "$mark" "Loading cancelled.")
  echo "round $round: Cancel at $delay_ms ms of the load: $what after $ms ms"
  [ "$what" = cancelled ] && cancelled+=("$ms")
  # A load that went on to its end leaves its line; wait for the program to settle either way.
  wait_since "$mark" 900 "$done_line" || true
  sleep 0.5
done

summary "${cancelled[@]}"
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
