#!/usr/bin/env bash
# One array task: scene $SLURM_ARRAY_TASK_ID of the list through vandrel-cli. Submitted by
# submit.sh, which sets VANDREL_CLI and VANDREL_RECIPE.
#   scene.sh LIST OUT
# Exits with vandrel-cli's status, so a failing scene fails its own task alone.
#SBATCH --job-name=vandrel-scene
#SBATCH --cpus-per-task=2
#SBATCH --mem=2G
#SBATCH --time=00:30:00
set -uo pipefail
list=$1
out=$2
# shellcheck source=lib.sh
source "$VANDREL_RECIPE/lib.sh"

line=$(scene_line "$list" "$SLURM_ARRAY_TASK_ID") || {
  echo "no scene $SLURM_ARRAY_TASK_ID in $list" >&2
  exit 2
}
read -r -a words <<<"$line"
name=${words[0]}
bands=("${words[@]:1}")
# The list is read again when the task runs and may have changed since it was submitted: a
# name that is no plain folder name of its own never reaches a path.
if problem=$(scene_name_problem "$name"); then
  echo "scene $SLURM_ARRAY_TASK_ID of $list: $problem; nothing done" >&2
  exit 2
fi
if scene_complete "$out" "$name"; then
  echo "$name: already complete"
  exit 0
fi

# vandrel-cli writes into a folder of this attempt's own; the scene's folder appears only
# once every result is written.
work="$out/.work/$name.$SLURM_JOB_ID"
rm -rf "$work"
mkdir -p "$work" "$out/status"
start=$(date +%s%N)
# "--": every band word is a band, even one that looks like an option.
"$VANDREL_CLI" -q -o "$work" -- "${bands[@]}" 2>"$work.err"
status=$?
seconds=$(awk -v ns=$(($(date +%s%N) - start)) 'BEGIN { printf "%.2f", ns / 1e9 }')
cat "$work.err" >&2
# The batch tool's own words: its first line on standard error (a usage error adds the usage).
reason=$(grep -m1 -v '^[[:space:]]*$' "$work.err" || true)
if ((status > 128)) && [ -z "$reason" ]; then
  reason="ended by signal $((status - 128))"
fi

classes=""
valid=""
if ((status == 0)); then
  classes=$(sed -n 's/.*Classification finished. (found \([0-9]*\) distinct pattern).*/\1/p' \
    "$work/Vandrel.log")
  valid=$(python3 "$VANDREL_RECIPE/valid_pixels.py" "$work/ClassifiedRGB24.bmp" "$classes") || {
    status=1
    reason="valid pixels not counted"
  }
fi
csv_row "$name" "${bands[*]}" "$classes" "$valid" "$seconds" "$status" "$reason" |
  write_atomically "$out/status/$name.csv"
rm -rf "${out:?}/$name"
if ((status == 0)); then
  mv -T "$work" "$out/$name"
else
  rm -rf "$work"
fi
rm -f "$work.err"
exit "$status"
