#!/usr/bin/env bash
# Whole-run digests: one line per run state, the digest of everything the run
# leaves behind and says (the tree below the board, stdout, stderr, the exit
# code), so that two builds of the program can be held against each other:
#
#   whole_run_digests.sh PROGRAM MAKE_CONFER BOARDGEN > before.txt
#   ... change, rebuild ...
#   whole_run_digests.sh PROGRAM MAKE_CONFER BOARDGEN > after.txt
#   diff before.txt after.txt
#
# The states: the sample board (first run with conference 3 left alone, a
# night with one more download, a night with nothing new) and three small
# generated boards (first run, a night with about 1% new lines, a night with
# nothing new). File times are left out: only names and bytes count.
# With --keep DIR the boards are left in DIR for a closer look.
set -euo pipefail

keep=""
if [ "${1:-}" = --keep ]; then keep=$2; shift 2; fi
[ $# -eq 3 ] || { echo "usage: whole_run_digests.sh [--keep DIR] PROGRAM MAKE_CONFER BOARDGEN" >&2; exit 2; }
absolute() { echo "$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"; }
program=$(absolute "$1")
make_confer=$(absolute "$2")
boardgen=$(absolute "$3")
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)

scratch=${keep:-$(mktemp -d "${TMPDIR:-/tmp}/dtw-digests.XXXXXX")}
mkdir -p "$scratch"
[ -n "$keep" ] || trap 'rm -rf "$scratch"' EXIT

# The digest of one run: the tree's names and bytes, then what the run said.
run_digest() { # label board args...
  local label=$1 board=$2 code=0
  shift 2
  (cd "$board/drive-c/BBS" && BOARDROOT='C:\BBS' DOSDRIVE_C="$board/drive-c" exec "$program" "$@") \
    >"$scratch/$label.stdout" 2>"$scratch/$label.stderr" </dev/null || code=$?
  {
    (cd "$board" && find . -print0 | LC_ALL=C sort -z | xargs -0 -I{} sh -c \
      'if [ -f "$1" ] && [ ! -L "$1" ]; then echo "$1 $(sha1sum <"$1")"; else echo "$1 $(stat -c %F "$1")"; fi' _ {})
    echo "stdout $(sha1sum <"$scratch/$label.stdout")"
    echo "stderr $(sha1sum <"$scratch/$label.stderr")"
    echo "exit $code"
  } >"$scratch/$label.manifest"
  echo "$label $(sha1sum <"$scratch/$label.manifest" | cut -c1-12) exit=$code"
}

sample=$scratch/sample
mkdir -p "$sample"
cp -R "$repo/examples/board/." "$sample/"
"$make_confer" "$sample/CONFER.txt" "$sample/drive-c/BBS/CONFER.CFG" >/dev/null
run_digest sample.first "$sample" 3
printf '12/21/2026 09:14:02 down STARMAP.ZIP 144020 bytes conf:1 cps:1588 Night Caller\r\n' \
  >>"$sample/drive-c/BBS/udlog0.txt"
run_digest sample.night "$sample" 3
run_digest sample.nothing-new "$sample" 3

for seed in 1 2 3; do
  board=$scratch/gen$seed
  mkdir -p "$board"
  "$boardgen" --size small --seed "$seed" --out "$board" >/dev/null
  run_digest "gen$seed.first" "$board"
  "$boardgen" --size small --seed "$seed" --out "$board" --append-percent 1 >/dev/null
  run_digest "gen$seed.night" "$board"
  run_digest "gen$seed.nothing-new" "$board"
done
