#!/usr/bin/env bash
# The gather job: one scenes.csv row per scene of the list, in list order, from the rows the
# tasks left in OUT/status. A scene whose task left no row (it was stopped by the scheduler,
# for time or memory, or never ran) gets a row that says so. Exits 1 when any scene has no
# complete results. Submitted by submit.sh after the array.
#   gather.sh LIST OUT
#SBATCH --job-name=vandrel-gather
#SBATCH --cpus-per-task=1
#SBATCH --mem=256M
#SBATCH --time=00:10:00
set -euo pipefail
list=$1
out=$2
# shellcheck source=lib.sh
source "$VANDREL_RECIPE/lib.sh"

failed=0
total=0
rows=$(mktemp "$out/scenes.csv.XXXXXX")
trap 'rm -f "$rows"' EXIT
{
  csv_header
  while read -r -a words; do
    name=${words[0]}
    total=$((total + 1))
    # The list may have changed since it was submitted: a name is checked again before it
    # names a file.
    if problem=$(scene_name_problem "$name"); then
      csv_row "$name" "${words[*]:1}" "" "" "" "" "refused: $problem"
      failed=$((failed + 1))
      continue
    fi
    if [ -s "$out/status/$name.csv" ]; then
      cat "$out/status/$name.csv"
    else
      csv_row "$name" "${words[*]:1}" "" "" "" "" \
        "no result: the task ended before vandrel-cli did (see $out/logs)"
    fi
    scene_complete "$out" "$name" || failed=$((failed + 1))
  done < <(scene_lines "$list")
} >"$rows"
mv -f "$rows" "$out/scenes.csv"

echo "$((total - failed)) of $total scenes complete; see $out/scenes.csv"
((failed == 0))
