#!/usr/bin/env bash
# The responsiveness benchmark's machinery on the sample scene: the desktop program with its
# probe on, driven through load, classification, zoom and pan and ended from its window menu,
# writes a timeline the report reads. Checks that the records are there, not how fast
# anything was.
# Arguments: the build folder and the source folder.
set -euo pipefail
build=$(cd "$1" && pwd)
source=$(cd "$2" && pwd)
probe=$(mktemp)
trap 'rm -f "$probe"' EXIT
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
echo "interface probe end to end: ok"
