#!/usr/bin/env bash
# The desktop program's load of a band list, timed from outside as a user would see it: the
# real program under its own Xvfb, its band list set in its settings store, "Load" clicked
# with xdotool, and the time taken from the program's probe (VANDREL_UI_PROBE): from the
# click reaching the button to the line "Success: Loaded the bitmaps" in the log. Prints
# that time in seconds. bench/landsat_scene.py --load-runs runs it in turn with the batch
# tool and GDAL alone.
#
#   bench/desktop_load.sh BUILD_DIR BAND...
#
# Needs Xvfb and xdotool.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "$1" && pwd)
shift
app="$build/app/vandrel"
[ -x "$app" ] || { echo "missing $app" >&2; exit 1; }
[ $# -ge 1 ] || { echo "no bands" >&2; exit 1; }

# shellcheck source=../tests/e2e/lib.sh
source "$here/../tests/e2e/lib.sh"
probe="$work/probe.txt"

bands=()
for b in "$@"; do bands+=("$(realpath "$b")"); done
start_xvfb 1280x1024x24 >&2 || exit 1

# shellcheck source=desktop_driver.sh
source "$here/desktop_driver.sh"
set_band_list "${bands[@]}"

start_program
sleep 1
read -r x y < <(widget_centre Button3) || fail "no Button3"
xdotool mousemove "$x" "$y" click 1
wait_for 900 '^line .* - (Success: Loaded the bitmaps|Error: )'
grep -Eq '^line .* - Error: ' "$probe" && fail "$(grep -E '^line .* - Error: ' "$probe")"
# The press that started the load: the last one before the load's first line.
awk '$1 == "input" && $4 == "press" { press = $2 }
     $1 == "line" && /-> Load bitmaps/ && start == "" { start = press }
     $1 == "line" && /Success: Loaded the bitmaps/ { printf "%.3f\n", ($2 - start) / 1000; exit }' \
  "$probe"
