# shellcheck shell=bash
# Shared by the cluster recipe's scripts (sourced). A list file holds one scene a line: an
# output name, then the band arguments for vandrel-cli, separated by blanks; blank lines and
# lines starting with # are skipped, and a carriage return ending a line (a list saved with
# CR LF line ends) is no part of it. Scene k (1-based) is the k-th scene line, and array
# task k processes it.
#
# The output folder:
#   NAME/             the complete results of a scene (moved in only when vandrel-cli is done)
#   status/NAME.csv   the scenes.csv row of the scene's last attempt
#   logs/             the tasks' standard output and error
#   scenes.csv        written by the gather job


# scene_lines LIST: the scene lines, in order.
scene_lines() {
  sed 's/\r$//' "$1" | grep -v -e '^[[:space:]]*$' -e '^[[:space:]]*#' || true
}

# scene_name_problem NAME: why NAME cannot be a scene's output name (printed, status 0), or
# nothing (status 1) for a plain folder name: letters, digits and _ . + - only, not starting
# with . or -, and none of the names the recipe itself writes in the output folder.
scene_name_problem() {
  case "$1" in
  status | logs | scenes.csv | scenes.csv.*)
    printf '"%s" is a name the recipe uses itself' "$1"
    return 0
    ;;
  esac
  if [[ ! $1 =~ ^[A-Za-z0-9_][A-Za-z0-9._+-]*$ ]]; then
    printf '"%s" is not a plain folder name' "$(printf '%s' "$1" | tr -c '[:print:]' '?')"
    return 0
  fi
  return 1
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

# csv_field TEXT: TEXT as one quoted CSV field, whatever it holds.
csv_field() {
  printf '"%s"' "${1//\"/\"\"}"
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

# csv_header: the first line of scenes.csv.
csv_header() {
  csv_row scene bands classes valid_pixels seconds exit_status reason
}

# write_atomically FILE: standard input into FILE, which is never seen half written.
write_atomically() {
  local tmp
  tmp=$(mktemp "$1.XXXXXX")
  cat >"$tmp" && mv -f "$tmp" "$1"
}
