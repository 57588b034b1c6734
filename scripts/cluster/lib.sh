# shellcheck shell=bash
# Shared by the cluster recipe's scripts (sourced). A list file holds one scene a line: an
# output name, then the band arguments for vandrel-cli, separated by blanks; blank lines and
# lines starting with # are skipped. Scene k (1-based) is the k-th scene line, and array
# task k processes it.
#
# The output folder:
#   NAME/             the complete results of a scene (moved in only when vandrel-cli is done)
#   status/NAME.csv   the scenes.csv row of the scene's last attempt
#   logs/             the tasks' standard output and error
#   scenes.csv        written by the gather job

csv_header="scene,bands,classes,valid_pixels,seconds,exit_status,reason"

# scene_lines LIST: the scene lines, in order.
scene_lines() {
  grep -v -e '^[[:space:]]*$' -e '^[[:space:]]*#' "$1" || true
}

# scene_line LIST K: scene line K; fails when there is none.
scene_line() {
  local line
  line=$(scene_lines "$1" | sed -n "$2p")
  [ -n "$line" ] || return 1
  printf '%s\n' "$line"
}

# scene_complete OUT NAME: the scene's results are all there.
scene_complete() {
  [ -d "$1/$2" ] && [ -s "$1/status/$2.csv" ]
}

# csv_field TEXT: TEXT as one CSV field, quoted when it needs to be.
csv_field() {
  local text=$1
  if [[ $text == *[\",$'\n']* ]]; then
    printf '"%s"' "${text//\"/\"\"}"
  else
    printf '%s' "$text"
  fi
}

# csv_row FIELD...: one CSV line.
csv_row() {
  local first=1 field
  for field in "$@"; do
    ((first)) || printf ','
    csv_field "$field"
    first=0
  done
  printf '\n'
}

# write_atomically FILE: standard input into FILE, which is never seen half written.
write_atomically() {
  local tmp
  tmp=$(mktemp "$1.XXXXXX")
  cat >"$tmp" && mv -f "$tmp" "$1"
}
