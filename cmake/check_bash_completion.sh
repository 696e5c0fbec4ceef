#!/usr/bin/env bash
# The bash completion against the program it completes: every option the
# program's --help names is offered, and a few words complete as a sysop
# would expect.
# Usage: check_bash_completion.sh PROGRAM COMPLETION
set -euo pipefail
program=$1
# shellcheck source=/dev/null
source "$2"

failed=0
# complete WORD... : the words typed, the last one being completed.
complete_words() {
  COMP_WORDS=(downtallywarden "$@")
  COMP_CWORD=$#
  COMPREPLY=()
  _downtallywarden
  [ ${#COMPREPLY[@]} -eq 0 ] || printf '%s\n' "${COMPREPLY[@]}"
}
expect() {
  local what=$1 expected=$2
  shift 2
  local got
  got=$(complete_words "$@" | tr '\n' ' ')
  if [ "$got" != "$expected" ]; then
    echo "completing '$*' ($what) gave '$got', not '$expected'" >&2
    failed=1
  fi
}

[[ $(complete -p downtallywarden) == *"-F _downtallywarden"* ]] ||
  { echo "the completion is not registered for downtallywarden" >&2; failed=1; }

offered=$(complete_words -)
mapfile -t named < <("$program" --help | grep -oE -- '--[a-z][a-z-]*' | sort -u)
[ ${#named[@]} -gt 0 ] || { echo "$program --help names no option" >&2; exit 1; }
for option in "${named[@]}"; do
  grep -qxF -- "$option" <<<"$offered" ||
    { echo "$option (in --help) is not offered" >&2; failed=1; }
done

expect "a long option" "--dry-run " --dr
expect "a node number" "0 1 2 3 4 5 6 7 8 9 " --reset-node ''
expect "a node number begun" "7 " --list --reset-node 7
expect "a slot number: nothing" "" 3 ''
expect "after the options" "" --dry-run --diff ''
exit "$failed"
