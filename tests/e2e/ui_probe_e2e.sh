#!/usr/bin/env bash
# The responsiveness benchmark's machinery on the sample scene: the desktop program with its
# probe on, driven through load, classification, zoom and pan (and in a second run, with
# bins, through a sort by every column of the class table, the batch tool timed first) and
# ended from its window menu, writes a timeline the report reads, and the pings from outside
# are answered. Checks that the records are there, not how fast anything was.
# Arguments: the build folder and the source folder.
set -euo pipefail
build=$(cd "$1" && pwd)
source=$(cd "$2" && pwd)
probe=$(mktemp)
trap 'rm -f "$probe" "$probe.ping"' EXIT
samples="$source/tests/data/olinda-l7"

report=$(bash "$source/bench/ui_responsiveness.sh" "$build" --probe "$probe" \
  "$samples"/b{1,2,3,4,5,7}.bmp) || { echo "the benchmark run failed: $report"; exit 1; }

fail() { echo "FAIL: $*"; echo "$report"; exit 1; }
grep -q '^start [0-9]*$' "$probe" || fail "no start record"
grep -Eq '^line [0-9.]+ .* - Success: Classification finished\. \(found 117929 distinct pattern\)$' \
  "$probe" || fail "no log line of the classification"
grep -Eq '^widget Button3 [0-9-]+ [0-9-]+ [0-9]+ [0-9]+$' "$probe" || fail "no widget record"
grep -Eq '^input [0-9.]+ [0-9.]+ key:-$' "$probe" || fail "no key input"
grep -Eq '^input [0-9.]+ [0-9.]+ drag$' "$probe" || fail "no drag input"
grep -Eq '^paint [0-9.]+ [0-9.]+ [0-9.]+ Image1$' "$probe" || fail "no paint of the class map"
grep -Eq '^max-gap [0-9.]+$' "$probe" || fail "no max-gap record at the end"
[[ $report == *"longest stall meanwhile: "* ]] || fail "no stall figure"
[[ $report =~ zoom:\ ([0-9]+)\ steps ]] && [ "${BASH_REMATCH[1]}" -ge 5 ] ||
  fail "fewer than five zoom steps redrawn"
grep -Eq '^ping [0-9.]+ [0-9.]+$' "$probe.ping" || fail "no ping answered"

report=$(bash "$source/bench/ui_responsiveness.sh" "$build" --probe "$probe" --bins 8 --sort \
  --batch "$samples"/b{1,2,3}.bmp) || { echo "the sorting run failed: $report"; exit 1; }
grep -Eq '^mark [0-9.]+ class-table-shown$' "$probe" || fail "no mark of the class table"
# Legend, class, pixels, share, then levels and mean of each of the three bands.
sorts=$(grep -Ec '^mark [0-9.]+ class-table-sorted$' "$probe" || true)
[ "$sorts" -ge 10 ] || fail "$sorts sorts of the class table, not 10"
[[ $report == *"desktop classification / batch run: "* ]] || fail "no classification ratio"
[[ $report == *"sort 10 (click to sorted rows)"* ]] || fail "no figure of the tenth sort"
echo "interface probe end to end: ok"
