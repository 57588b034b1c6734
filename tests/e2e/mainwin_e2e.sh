#!/usr/bin/env bash
# The desktop program end to end under Xvfb: it starts with a band list from the settings
# store (nine entries, of which it keeps seven), shows its main window, saves its log on a
# double click, and on "Close" from its window menu stores the list back and ends.
# Arguments: the build folder and the source folder.
set -euo pipefail
build=$(cd "$1" && pwd)
source=$(cd "$2" && pwd)
app="$build/app/vandrel"
[ -x "$app" ] || { echo "missing $app"; exit 1; }

source "$(dirname "$0")/lib.sh"
start_xvfb 1280x800x24 || { echo "Xvfb did not start"; exit 1; }

# The stored band list: nine sample bands, one of them in a folder whose name needs quotes.
samples="$source/tests/data/olinda-l7"
mkdir -p "$work/scene 2" "$work/run"
cp "$samples/b4.bmp" "$work/scene 2/b4.bmp"
entries=("$samples/b1.bmp" "$samples/b2.bmp" "$samples/b3.bmp" "$work/scene 2/b4.bmp"
         "$samples/b5.bmp" "$samples/b7.bmp" "$samples/b1.bmp" "$samples/b2.bmp"
         "$samples/b3.bmp")
comma_text() {
  local out="" e
  for e in "$@"; do
    case "$e" in *[[:space:]]* | *,* | *\"*) e="\"${e//\"/\"\"}\"" ;; esac
    out+="${out:+,}$e"
  done
  printf '%s' "$out"
}
key="$work/reg/HKEY_LOCAL_MACHINE/Software/Morvaine"
mkdir -p "$key"
{ printf 'REG_SZ\n'; comma_text "${entries[@]}"; printf '\0'; } >"$key/Vandrel.BMPs.value"

cd "$work/run"
VANDREL_REGISTRY="$work/reg" QT_QPA_PLATFORM=xcb "$app" </dev/null >"$work/app.out" 2>&1 &
app_pid=$!

# The splash lasts 3 s; then the main window appears, captioned "Vandrel...".
window=""
for _ in $(seq 300); do
  window=$(xdotool search --onlyvisible --name '^Vandrel' 2>/dev/null | head -1 || true)
  [ -n "$window" ] && break
  kill -0 "$app_pid" 2>/dev/null || { cat "$work/app.out"; echo "the program ended early"; exit 1; }
  sleep 0.1
done
[ -n "$window" ] || { echo "no main window"; exit 1; }
sleep 1

shot="$build/tests/e2e/mainwin_e2e.png"
mkdir -p "$(dirname "$shot")"
import -window root "$shot"
colours=$(convert "$shot" -format %k info:)
[ "$colours" -gt 8 ] || { echo "the screenshot is nearly blank ($colours colours)"; exit 1; }

# Double click on the log (the 50 pixels at the window's bottom) saves it.
eval "$(xdotool getwindowgeometry --shell "$window")"
xdotool mousemove --window "$window" 40 $((HEIGHT - 40)) click --repeat 2 --delay 80 1
for _ in $(seq 50); do [ -s Vandrel.log ] && break; sleep 0.1; done
grep -q $' - Welcome to Vandrel\r$' Vandrel.log || { echo "no welcome line in the log"; exit 1; }
grep -q $' - Error: All items from listbox which exceeded the 7 layers were discarded.\r$' \
  Vandrel.log || { echo "no discard line in the log"; exit 1; }

# "Close" from the window menu (Alt+Space: Minimise, Close, Help, About).
xdotool windowfocus "$window" 2>/dev/null || true
sleep 0.3
xdotool key --window "$window" alt+space
sleep 0.5
xdotool key Down Down Return
for _ in $(seq 100); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$app_pid" 2>/dev/null; then echo "the program did not end"; exit 1; fi
wait "$app_pid" || { cat "$work/app.out"; echo "the program failed"; exit 1; }
app_pid=""

expected=$(mktemp)
{ printf 'REG_SZ\n'; comma_text "${entries[@]:0:7}"; printf '\0'; } >"$expected"
if ! cmp -s "$expected" "$key/Vandrel.BMPs.value"; then
  echo "stored band list differs:"; od -c "$key/Vandrel.BMPs.value" | head; rm -f "$expected"; exit 1
fi
rm -f "$expected"
echo "main window end to end: ok"
