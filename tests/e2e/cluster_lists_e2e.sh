#!/usr/bin/env bash
# The cluster recipe's handling of list files, without a scheduler: scene.sh and gather.sh run
# as their Slurm jobs would, submit.sh with an sbatch that only notes what it is given. Band
# words that look like options stay bands; reserved and unsafe scene names are refused when
# the list is submitted, and again when a task or the gather job reads it; a list with CR LF
# line ends works; every field of scenes.csv is quoted.
#   cluster_lists_e2e.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$(realpath "$1")
src=$(realpath "$2")
# shellcheck source=lib.sh
source "$src/tests/e2e/lib.sh"
recipe="$src/scripts/cluster"
export VANDREL_CLI="$build/cli/vandrel-cli" VANDREL_RECIPE="$recipe"

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

cd "$work"
cp "$src"/tests/data/olinda-l7/b{1,2,3}.bmp .
mkdir -p bin out/status out/logs elsewhere victim
echo keep >out/status/keep.csv
echo keep >out/logs/keep.out
echo keep >victim/file
cat >bin/sbatch <<'SBATCH'
#!/bin/sh
echo "$@" >>"$SBATCH_NOTES"
echo 4242
SBATCH
chmod +x bin/sbatch
export PATH="$work/bin:$PATH" SBATCH_NOTES="$work/sbatch.notes"

# snapshot: everything under out/, elsewhere/ and victim/, to show what a step changed.
snapshot() { find out elsewhere victim -printf '%p %s\n' | sort; }

# task LIST K: array task K of the list, as Slurm would run it; its status in $task_status.
task() {
  task_status=0
  SLURM_ARRAY_TASK_ID=$2 SLURM_JOB_ID=77 "$recipe/scene.sh" "$1" "$work/out" \
    >"$work/task.out" 2>"$work/task.err" || task_status=$?
}

# Reserved and unsafe names: submit.sh refuses the list before anything is submitted or
# written, naming the scene.
before=$(snapshot)
for name in status logs scenes.csv scenes.csv.a1b2c3 ../victim victim/.. /tmp -o --out=x .work \
  $'a\x01b' $'a\x1b[2Jb' 'a\b'; do
  printf 'good b1.bmp\n%s b1.bmp b2.bmp\n' "$name" >list
  status=0
  "$recipe/submit.sh" list out >submit.out 2>submit.err || status=$?
  [ "$status" -eq 2 ] || fail "submit.sh took the scene name $name (status $status)"
  grep -q "scene 2: " submit.err || fail "submit.sh on $name said: $(cat submit.err)"
  [ ! -e sbatch.notes ] || fail "submit.sh called sbatch for the scene name $name"
done
[ "$(snapshot)" = "$before" ] || fail "a refused list changed files"

# A task reads the list again: a name changed to an unsafe or reserved one after submitting
# is refused there too, and nothing is removed or written.
for name in ../victim status logs scenes.csv; do
  printf '%s b1.bmp\n' "$name" >list
  task list 1
  [ "$task_status" -eq 2 ] || fail "the task took the scene name $name (status $task_status)"
done
[ "$(snapshot)" = "$before" ] || fail "a task of a refused name changed files:
$(diff <(echo "$before") <(snapshot))"

# Band words that look like options are bands: the results never go elsewhere.
printf 'x -o%s b1.bmp b2.bmp b3.bmp\n' "$work/elsewhere" >list
task list 1
[ "$task_status" -eq 1 ] || fail "a band -o... gave status $task_status: $(cat task.err)"
[ -z "$(ls -A elsewhere)" ] || fail "results went elsewhere: $(ls -A elsewhere)"
grep -q '"Cannot open file -o' out/status/x.csv || fail "row of x: $(cat out/status/x.csv)"

# A list saved with CR LF line ends: every scene runs, and scenes.csv is well formed with
# every field quoted. The gather job reads the list again and refuses a name changed since.
printf '# name bands\r\n\r\nvisible b1.bmp b2.bmp b3.bmp\r\nx b1.bmp b2.bmp b3.bmp\r\n' >list
task list 1
[ "$task_status" -eq 0 ] || fail "CR LF list: status $task_status: $(cat task.err)"
[ -f out/visible/ClassifiedRGB24.bmp ] || fail "CR LF list: no results in out/visible"
task list 2
[ "$task_status" -eq 0 ] || fail "CR LF list, second scene: $(cat task.err)"
printf 'visible b1.bmp b2.bmp b3.bmp\r\n../victim b1.bmp\r\n' >>list
status=0
"$recipe/gather.sh" list out >gather.out 2>&1 || status=$?
[ "$status" -eq 1 ] || fail "the gather job ended $status with a refused name in the list"
python3 - out/scenes.csv <<'PY' || fail "scenes.csv: $(cat out/scenes.csv)"
import csv, re, sys
text = open(sys.argv[1], newline="").read()
field = r'"(?:[^"]|"")*"'
for line in text.splitlines():
    assert re.fullmatch(f"{field}(?:,{field}){{6}}", line), line
rows = list(csv.reader(open(sys.argv[1], newline="")))
assert [r[0] for r in rows] == ["scene", "visible", "x", "visible", "../victim"], rows
assert all(len(r) == 7 and "\r" not in "".join(r) for r in rows), rows
assert rows[1][1] == "b1.bmp b2.bmp b3.bmp" and rows[1][5] == "0" and rows[1][2] != "", rows
assert rows[4][6].startswith('refused: "../victim" is not a plain folder name'), rows
PY
[ "$(cat victim/file)" = keep ] || fail "the victim folder changed"
echo "cluster lists: all checks passed"
