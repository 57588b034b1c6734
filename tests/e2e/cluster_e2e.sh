#!/usr/bin/env bash
# The cluster recipe on a Slurm of this machine (scripts/cluster/single-node.sh): a list of
# five scenes made from the sample bands, one of them broken on purpose, and two bad lines
# (a missing band file, eight bands), saved with CR LF line ends. Four scenes end with
# complete result folders, the failures reach scenes.csv with the batch tool's own words, the
# gather job fails, and a second run redoes only the failed scenes. Fails, never skips, when Slurm cannot be started.
#   cluster_e2e.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$(realpath "$1")
src=$(realpath "$2")
# shellcheck source=lib.sh
source "$src/tests/e2e/lib.sh"
recipe="$src/scripts/cluster"
slurm="$work/slurm"
trap '"$recipe/single-node.sh" stop "$slurm"; cleanup' EXIT

fail() {
  echo "FAIL: $*" >&2
  for log in "$out"/logs/*; do
    [ -f "$log" ] && { echo "--- $log"; cat "$log"; } >&2
  done
  exit 1
}

"$recipe/single-node.sh" start "$slurm" || fail "Slurm could not be started on this machine"
source "$slurm/env"

# The scenes: sample bands by paths relative to the folder submit.sh runs in, one band cut
# short, and bands 5 and 7 with their first 100 rows (of 352 x 349 pixels) black, so that
# 34,900 pixels are 0 in both.
scenes="$work/scenes"
mkdir -p "$scenes"
cp "$src"/tests/data/olinda-l7/b*.bmp "$scenes/"
head -c 60000 "$scenes/b3.bmp" >"$scenes/cut.bmp"
for band in 5 7; do
  cp "$scenes/b$band.bmp" "$scenes/dark$band.bmp"
  dd if=/dev/zero of="$scenes/dark$band.bmp" bs=1 seek=1078 count=$((100 * 352)) conv=notrunc \
    status=none
done
cat >"$work/scenes.list" <<LIST
# name  bands
all     b1.bmp b2.bmp b3.bmp b4.bmp b5.bmp b7.bmp
false   b4.bmp b3.bmp b2.bmp

broken  b1.bmp b2.bmp cut.bmp
swir    dark5.bmp dark7.bmp
missing b1.bmp b6.bmp
eight   b1.bmp b2.bmp b3.bmp b4.bmp b5.bmp b7.bmp b1.bmp b2.bmp
visible b1.bmp b2.bmp b3.bmp
LIST
# Saved as some editors save it, with CR LF line ends.
sed -i 's/$/\r/' "$work/scenes.list"
out="$work/out"
export VANDREL_CLI="$build/cli/vandrel-cli"

# run_recipe: submits from the scenes' folder and waits for the gather job. Leaves what
# submit.sh said in $said, the array job's id in $array and the gather job's end in $state.
run_recipe() {
  (cd "$scenes" && "$recipe/submit.sh" "$work/scenes.list" "$out" --cpus-per-task=1 --mem=200M) \
    >"$work/submit.out" || fail "submit.sh: $(cat "$work/submit.out")"
  gather=$(sed -n 's/^gather job \([0-9]*\) .*/\1/p' "$work/submit.out")
  [ -n "$gather" ] || fail "submit.sh named no gather job: $(cat "$work/submit.out")"
  for _ in $(seq 600); do
    state=$(scontrol -o show job "$gather" | grep -o 'JobState=[A-Z_]*')
    case "$state" in
    *=COMPLETED | *=FAILED | *=CANCELLED | *=TIMEOUT | *=NODE_FAIL | *=OUT_OF_MEMORY) break ;;
    esac
    sleep 0.5
  done
  said=$(cat "$work/submit.out")
  array=$(sed -n 's/^array job \([0-9]*\):.*/\1/p' "$work/submit.out")
}

# task_states ARRAY_JOB: "index state" per task.
task_states() {
  scontrol -o show job "$1" | sed -n 's/.*ArrayTaskId=\([0-9]*\) .*JobState=\([A-Z_]*\) .*/\1 \2/p' |
    sort -n | tr '\n' ' '
}

run_recipe
[[ $said == *"array job "*": 7 of 7 scenes to do"* ]] || fail "first run: $said"
[ "$state" = JobState=FAILED ] || fail "the gather job ended $state, not FAILED"
[ "$(task_states "$array")" = "1 COMPLETED 2 COMPLETED 3 FAILED 4 COMPLETED 5 FAILED 6 FAILED 7 COMPLETED " ] ||
  fail "tasks: $(task_states "$array")"

for name in all false swir visible; do
  [ -f "$out/$name/ClassifiedRGB24_AND_RGB.bmp" ] && [ -f "$out/$name/Vandrel.log" ] ||
    fail "$name: no complete results: $(ls "$out/$name")"
done
for name in broken missing eight; do
  [ ! -e "$out/$name" ] || fail "$name: a result folder for a failed scene"
done
[ "$(ls "$out/all" | wc -l)" -eq 11 ] || fail "all: $(ls "$out/all")"

# The rows, with the seconds each scene took left out; the class counts and valid pixels
# were counted from the band files by other means.
expected='"scene","bands","classes","valid_pixels","exit_status","reason"
"all","b1.bmp b2.bmp b3.bmp b4.bmp b5.bmp b7.bmp","117929","122848","0",""
"false","b4.bmp b3.bmp b2.bmp","39868","122848","0",""
"broken","b1.bmp b2.bmp cut.bmp","","","1","Stream read error: cut.bmp"
"swir","dark5.bmp dark7.bmp","5345","87948","0",""
"missing","b1.bmp b6.bmp","","","1","Cannot open file b6.bmp (No such file or directory)"
"eight","b1.bmp b2.bmp b3.bmp b4.bmp b5.bmp b7.bmp b1.bmp b2.bmp","","","1","Sorry, the number of pictures exceeds 7. Correct it and try again."
"visible","b1.bmp b2.bmp b3.bmp","22249","122848","0",""'
# rows_without_seconds: scenes.csv less its fifth field (a plain number in every row), every
# field quoted.
rows_without_seconds() {
  sed -E 's/^(("[^"]*",){4})"[0-9.]+",/\1/; s/^(("[^"]*",){4})"seconds",/\1/' "$out/scenes.csv"
}
[ "$(rows_without_seconds)" = "$expected" ] ||
  fail "scenes.csv:
$(cat "$out/scenes.csv")
wanted (less seconds):
$expected"

# A second run: only the three failed scenes go to Slurm again, and nothing of the four
# complete ones is touched.
fingerprint() {
  local name
  for name in all false swir visible; do
    find "$out/$name" "$out/status/$name.csv" -printf '%p %i %s %T@\n' | sort
  done
}
before=$(fingerprint)
run_recipe
[[ $said == *"array job "*": 3 of 7 scenes to do"* ]] || fail "second run: $said"
[ "$(task_states "$array")" = "3 FAILED 5 FAILED 6 FAILED " ] || fail "rerun tasks: $(task_states "$array")"
[ "$state" = JobState=FAILED ] || fail "the gather job of the rerun ended $state, not FAILED"
[ "$(fingerprint)" = "$before" ] || fail "the rerun touched complete results:
$(diff <(echo "$before") <(fingerprint))"
[ "$(rows_without_seconds)" = "$expected" ] || fail "scenes.csv after the rerun:
$(cat "$out/scenes.csv")"
echo "cluster recipe: all checks passed"
