#!/usr/bin/env bash
# Processes an archive of scenes on a Slurm cluster: one array task per scene of the list
# that has no complete results yet, then one gather job that writes OUT/scenes.csv.
#   scripts/cluster/submit.sh LIST OUT [SBATCH_OPTION...]
# LIST: one scene a line, an output name and the scene's band arguments for vandrel-cli
# (band files, or what else vandrel-cli takes as a band), e.g.
#   olinda  data/olinda/b1.bmp data/olinda/b2.bmp data/olinda/b3.bmp data/olinda/b4.bmp
# Relative paths count from the folder submit.sh runs in. Names are plain folder names (letters,
# digits, _ . + -, not starting with . or -), each once, and none of status, logs, scenes.csv. SBATCH_OPTIONs (--partition=..., --account=..., --mem=...) go to both jobs.
# vandrel-cli is VANDREL_CLI when set, else the one on PATH; compute nodes need it at the
# same path, and python3. Running it again submits only the scenes still to do.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=lib.sh
source "$here/lib.sh"

if (($# < 2)); then
  sed -n '2,/^set /{/^set /d;s/^# \{0,1\}//;p}' "$0" >&2
  exit 2
fi
list=$(realpath "$1")
out=$(realpath -m "$2")
shift 2
cli=$(command -v "${VANDREL_CLI:-vandrel-cli}") || {
  echo "vandrel-cli not found: put it on PATH or set VANDREL_CLI" >&2
  exit 2
}
command -v sbatch >/dev/null || {
  echo "sbatch not found: this runs on a Slurm cluster's login node" >&2
  exit 2
}

# Every name a plain folder name the recipe does not use itself, and each once.
declare -A seen
k=0
while read -r name _; do
  k=$((k + 1))
  if problem=$(scene_name_problem "$name"); then
    echo "$list: scene $k: $problem" >&2
    exit 2
  fi
  if [ -n "${seen[$name]:-}" ]; then
    echo "$list: scene $k: the name $name is taken by scene ${seen[$name]}" >&2
    exit 2
  fi
  seen[$name]=$k
done < <(scene_lines "$list")
((k > 0)) || {
  echo "$list: no scenes" >&2
  exit 2
}

# The scenes still to do, as Slurm's index list ("1-3,5").
todo=""
count=0
k=0
run_start=0
close_run() {
  ((run_start)) || return 0
  todo+="${todo:+,}$run_start"
  ((k - 1 > run_start)) && todo+="-$((k - 1))"
  run_start=0
}
while read -r name _; do
  k=$((k + 1))
  if scene_complete "$out" "$name"; then
    close_run
  else
    count=$((count + 1))
    ((run_start)) || run_start=$k
  fi
done < <(scene_lines "$list")
k=$((k + 1))
close_run

mkdir -p "$out/logs" "$out/status"
export VANDREL_CLI=$cli VANDREL_RECIPE=$here
after=()
if ((count)); then
  array=$(sbatch --parsable --array="$todo" --output="$out/logs/scene-%A_%a.out" "$@" \
    "$here/scene.sh" "$list" "$out")
  array=${array%%;*}
  echo "array job $array: $count of $((k - 1)) scenes to do"
  after=(--dependency="afterany:$array")
else
  echo "all $((k - 1)) scenes complete"
fi
gather=$(sbatch --parsable "${after[@]}" --output="$out/logs/gather-%j.out" "$@" \
  "$here/gather.sh" "$list" "$out")
echo "gather job ${gather%%;*} writes $out/scenes.csv"
