#!/usr/bin/env bash
# The desktop program under a real window manager: Xvfb with openbox in its default
# configuration, but for a 28-pixel top and a 30-pixel bottom margin standing for panels.
#  - the main window's frame covers the work area exactly, the window manager offers no
#    move, resize or maximise for it, a drag of its title bar leaves it in place and a move
#    by another program is undone;
#  - the window menu opens on the menu key and on a right-click, and its Help and About open
#    a text dialog that is the active window with "OK" focused; Alt+F4 there leaves the
#    dialog and the main window open, Enter closes the dialog;
#  - the band choice dialog is offered neither minimise, maximise nor resize, and Alt+F4
#    does not close it;
#  - the histogram window is placed by its frame at its first showing and offers close
#    only (and moving).
# Arguments: the build folder and the source folder.
set -euo pipefail
build=$(cd "$1" && pwd)
source=$(cd "$2" && pwd)
app="$build/app/vandrel"
[ -x "$app" ] || { echo "FAIL: missing $app"; exit 1; }

source "$(dirname "$0")/lib.sh"
wm_pid=""
trap '{ [ -n "$wm_pid" ] && kill "$wm_pid" 2>/dev/null; } || true; cleanup' EXIT
shot="$build/tests/e2e/wm_e2e.png"
mkdir -p "$(dirname "$shot")"

fail() {
  echo "FAIL: $*"
  [ -n "${DISPLAY:-}" ] && import -window root "$shot" 2>/dev/null && echo "screen: $shot"
  echo "--- program output:"
  cat "$work/app.out" 2>/dev/null || true
  echo "--- openbox output:"
  cat "$work/openbox.log" 2>/dev/null || true
  exit 1
}

# wait_until SECONDS COMMAND...: runs COMMAND every 0.1 s until it succeeds.
wait_until() {
  local limit=$(($(date +%s%N) / 1000000 + $1 * 1000))
  shift
  while [ $(($(date +%s%N) / 1000000)) -lt "$limit" ]; do
    "$@" >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  return 1
}

start_xvfb 1024x768x24 || fail "Xvfb did not start"
defaults=/etc/xdg/openbox/rc.xml
[ -r "$defaults" ] || fail "no openbox configuration at $defaults (is openbox installed?)"
sed -e 's|<top>0</top>|<top>28</top>|' -e 's|<bottom>0</bottom>|<bottom>30</bottom>|' \
  "$defaults" >"$work/rc.xml"
wm_ready() { xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id'; }
# A loaded machine can keep openbox from announcing itself for a while. Once in a full run it
# did not announce itself within 10 s, cause unknown: it gets 30 s, one more start if it has
# ended meanwhile, and its output is shown on failure.
for attempt in 1 2; do
  openbox --config-file "$work/rc.xml" >>"$work/openbox.log" 2>&1 &
  wm_pid=$!
  wait_until 30 wm_ready && break
  kill -0 "$wm_pid" 2>/dev/null && fail "openbox did not announce itself within 30 s"
  [ "$attempt" = 2 ] && fail "openbox ended twice without starting"
done
# openbox announces itself before it has set the work area from its margins.
work_area() { xprop -root _NET_WORKAREA | sed 's/.*= //; s/,//g' | awk '{print $1, $2, $3, $4}'; }
work_area_set() { [ "$(work_area)" = "0 28 1024 710" ]; }
wait_until 10 work_area_set || fail "work area $(work_area)"
read -r area_x area_y area_w area_h < <(work_area)

# Three sample bands in the stored band list.
samples="$source/tests/data/olinda-l7"
key="$work/reg/HKEY_LOCAL_MACHINE/Software/Morvaine"
mkdir -p "$key" "$work/run"
{ printf 'REG_SZ\n%s' "$samples/b1.bmp,$samples/b2.bmp,$samples/b3.bmp"; printf '\0'; } \
  >"$key/Vandrel.BMPs.value"
cd "$work/run"
VANDREL_REGISTRY="$work/reg" QT_QPA_PLATFORM=xcb "$app" </dev/null >"$work/app.out" 2>&1 &
app_pid=$!

# A window's outer frame, "X Y W H": its client area widened by _NET_FRAME_EXTENTS.
frame_of() {
  local x y w h l r t b
  read -r x y w h < <(xwininfo -id "$1" | awk '/Absolute upper-left X/ {x=$NF}
    /Absolute upper-left Y/ {y=$NF} /^  Width/ {w=$NF} /^  Height/ {h=$NF}
    END {print x, y, w, h}')
  read -r l r t b < <(xprop -id "$1" _NET_FRAME_EXTENTS | sed 's/.*= //; s/,//g')
  [ -n "$b" ] || return 1
  echo "$((x - l)) $((y - t)) $((w + l + r)) $((h + t + b))"
}
allowed() { xprop -id "$1" _NET_WM_ALLOWED_ACTIONS; }
# expect_actions WINDOW WHAT "ALLOWED..." "FORBIDDEN...": the window manager's list of
# actions for the window holds each allowed and none of the forbidden ones.
expect_actions() {
  local list a
  list=$(allowed "$1")
  for a in $3; do
    grep -q "_NET_WM_ACTION_$a\b" <<<"$list" || fail "$2: $a not offered ($list)"
  done
  for a in $4; do
    if grep -q "_NET_WM_ACTION_$a\b" <<<"$list"; then fail "$2: $a offered ($list)"; fi
  done
}
visible_named() { xdotool search --onlyvisible --name "$1" 2>/dev/null | head -1; }
alive() { kill -0 "$app_pid" 2>/dev/null || fail "the program ended"; }

# ---- 1. The main window's frame covers the work area ------------------------------------
main=""
find_main() { main=$(xdotool search --all --onlyvisible --pid "$app_pid" --name '^Vandrel - ' | head -1); [ -n "$main" ]; }
wait_until 30 find_main || fail "no main window"
main_frame_is_area() { [ "$(frame_of "$main")" = "$area_x $area_y $area_w $area_h" ]; }
wait_until 10 main_frame_is_area ||
  fail "main window frame $(frame_of "$main"), work area $area_x $area_y $area_w $area_h"
echo "main window frame: $(frame_of "$main") = the work area"
expect_actions "$main" "main window" "MINIMIZE CLOSE" "MOVE RESIZE MAXIMIZE_HORZ MAXIMIZE_VERT"
read -r mx my _ < <(frame_of "$main")
read -r cx cy < <(xwininfo -id "$main" | awk '/Absolute upper-left X/ {x=$NF}
  /Absolute upper-left Y/ {y=$NF} END {print x, y}')

# ---- 2. Drag by the title bar; a move by another program --------------------------------
xdotool mousemove 500 $((my + 8)) mousedown 1 mousemove 520 100 mousemove 600 300 mouseup 1
# Nothing to wait for when the drag is refused; a window that moves does so at once.
sleep 1
main_frame_is_area || fail "the drag moved the main window to $(frame_of "$main")"
xdotool windowmove "$main" 100 100
wait_until 10 main_frame_is_area || fail "moved by another program, it stays at $(frame_of "$main")"
echo "main window stays in place"

# ---- 3. The window menu on the menu key and on a right-click ----------------------------
# A menu is a window of the program's that the window manager does not manage.
menu_shown() {
  local id
  for id in $(xdotool search --onlyvisible --pid "$app_pid" 2>/dev/null); do
    xwininfo -id "$id" 2>/dev/null | grep -q 'Override Redirect State: yes' && return 0
  done
  return 1
}
dialog=""
find_dialog() {
  local id
  for id in $(xdotool search --all --onlyvisible --pid "$app_pid" --name '^Vandrel - ' 2>/dev/null); do
    [ "$id" != "$main" ] && dialog=$id && return 0
  done
  return 1
}
dialog_active() { [ "$(xdotool getactivewindow)" = "$dialog" ]; }
no_dialog() { ! find_dialog; }
# check_text_dialog HOW: a text dialog has come up; it is active, survives Alt+F4 and goes
# with Enter (which presses "OK" only when it has the focus).
check_text_dialog() {
  wait_until 10 find_dialog || fail "$1: no text dialog"
  wait_until 10 dialog_active || fail "$1: the text dialog is not active ($(xdotool getactivewindow))"
  xdotool key alt+F4
  sleep 1  # a dialog or program that closes does so at once
  alive
  find_dialog || fail "$1: Alt+F4 closed the text dialog"
  main_frame_is_area || fail "$1: the main window is gone"
  xdotool key Return
  wait_until 10 no_dialog || fail "$1: Enter did not close the text dialog"
  alive
  echo "$1: text dialog active, kept by Alt+F4, closed by Enter"
}

xdotool windowactivate --sync "$main" 2>/dev/null || xdotool windowfocus "$main"
xdotool key Menu
wait_until 10 menu_shown || fail "the menu key opened no window menu"
# Minimise, Close, Help, About: the third entry is Help.
xdotool key Down Down Down Return
check_text_dialog "menu key, Help"

xdotool mousemove $((cx + 500)) $((cy + 400)) click 3
wait_until 10 menu_shown || fail "a right-click opened no window menu"
xdotool key Up Return
check_text_dialog "right-click, About"

# ---- 4. The band choice dialog -----------------------------------------------------------
# "Load the given bitmaps" and "&Combine RGB channels" on the first page (client
# coordinates of the default style's layout).
xdotool mousemove $((cx + 78)) $((cy + 125)) click 1
choice=""
find_choice() { choice=$(visible_named '^Choose the components$'); [ -n "$choice" ]; }
combine() { xdotool mousemove $((cx + 245)) $((cy + 125)) click 1; sleep 0.3; find_choice; }
wait_until 20 combine || fail "no band choice dialog"
expect_actions "$choice" "band choice dialog" "MOVE" "MINIMIZE RESIZE MAXIMIZE_HORZ MAXIMIZE_VERT"
choice_actions=$(allowed "$choice" | sed 's/.*= //')
[ "$(xprop -id "$choice" WM_NAME)" = 'WM_NAME(STRING) = "Choose the components"' ] ||
  fail "band choice caption: $(xprop -id "$choice" WM_NAME)"
xdotool windowactivate --sync "$choice" 2>/dev/null || true
xdotool key alt+F4
sleep 1  # as above
find_choice || fail "Alt+F4 closed the band choice dialog"
read -r bx by < <(xwininfo -id "$choice" | awk '/Absolute upper-left X/ {x=$NF}
  /Absolute upper-left Y/ {y=$NF} END {print x, y}')
xdotool mousemove $((bx + 109)) $((by + 166)) click 1  # "&OK"
no_choice() { ! find_choice; }
wait_until 10 no_choice || fail "OK did not close the band choice dialog"
echo "band choice dialog: $choice_actions; kept by Alt+F4"

# ---- 5. The histogram window's first showing ---------------------------------------------
xdotool mousemove $((cx + 516)) $((cy + 125)) click 1
histo=""
find_histo() { histo=$(visible_named '^Histogram window$'); [ -n "$histo" ]; }
wait_until 10 find_histo || fail "no histogram window"
histo_placed() {
  local x y w h
  read -r x y w h < <(frame_of "$histo")
  [ "$x" = $((area_x + area_w - w - 50)) ] && [ "$y" = $((area_y + 15)) ]
}
wait_until 10 histo_placed || fail "histogram window frame at $(frame_of "$histo"), main at $(frame_of "$main")"
expect_actions "$histo" "histogram window" "CLOSE MOVE" "MINIMIZE RESIZE MAXIMIZE_HORZ MAXIMIZE_VERT"
echo "histogram window frame: $(frame_of "$histo")"
import -window root "$shot"

# ---- The end: Close from the window menu --------------------------------------------------
xdotool windowactivate --sync "$main" 2>/dev/null || xdotool windowfocus "$main"
xdotool key Menu
wait_until 10 menu_shown || fail "no window menu at the end"
xdotool key Down Down Return
ended() { ! kill -0 "$app_pid" 2>/dev/null; }
wait_until 20 ended || fail "the program did not end"
wait "$app_pid" || fail "the program failed"
app_pid=""
echo "PASS (screen: $shot)"
