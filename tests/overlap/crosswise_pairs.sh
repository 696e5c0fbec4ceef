#!/usr/bin/env bash
# Crosswise runs: run A from folder X with its home in H, and run B from H
# with its home in X. Each locks the DW-FILE.LCK of both folders; were each
# to take its own first, A could hold X's lock while it waits for H's and B
# hold H's while it waits for X's, both for the ten minutes a run waits,
# and both then stop with code 32. The runs take the two locks in one order
# (by the folders' identities), so that never happens.
#
# Per pair: another process holds X's lock for a second; B starts (its own
# H and then X, or X first), then A; the holder lets go, and the two runs
# must then both end with exit code 0 within --wait seconds (a run still
# waiting after that is killed and the pair counted as crosswise). X and H
# each keep a store of their own and have no logs: the runs count nothing
# and write only their own bulletins. Which of the two gets X's lock first
# is a race: runs that take their own lock first wait crosswise in about
# half the pairs. Not a CI test: 20 pairs take about 25 seconds.
#
#   tests/overlap/crosswise_pairs.sh                  # 20 pairs, release build
#   tests/overlap/crosswise_pairs.sh --program OLD    # an older program
set -euo pipefail
export LC_ALL=C

usage() {
  cat <<'USAGE'
Usage: tests/overlap/crosswise_pairs.sh [options]

  --pairs N           pairs of runs (default 20, at most 100000)
  --wait S            seconds a pair may take once the holder lets go (default 20)
USAGE
  release_program_usage pair
}

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
# shellcheck source=SCRIPTDIR/../support/board_scripts.sh
. "$repo/tests/support/board_scripts.sh" crosswise_pairs 1
pairs=20
wait_s=20

while [ $# -gt 0 ]; do
  case "$1" in
    --pairs) pairs=${2:?--pairs wants a number}; shift 2 ;;
    --wait) wait_s=${2:?--wait wants a number}; shift 2 ;;
    *) common_option "$@"; shift "$taken" ;;
  esac
done

check_count --pairs "$pairs"
check_number --wait "$wait_s"
command -v flock >/dev/null || die "flock (util-linux) is needed to hold a lock"
command -v timeout >/dev/null || die "timeout (coreutils) is needed"
make_scratch crosswise_pairs
release_program

x="$scratch/X"
h="$scratch/H"
mkdir -p "$x" "$h"
# One run in each folder as its own home makes its store files (empty
# markers), so that the crosswise runs are neither first runs nor lost
# stores.
for folder in "$x" "$h"; do
  (cd "$folder" && BOARDROOT="$folder" "$program" >/dev/null 2>&1) || die "the first run in $folder failed"
done

# A run from folder $1 with its home in $2; stderr to $3.
start_crosswise() {
  (cd "$1" && exec env BOARDROOT="$2" timeout -s KILL "$((wait_s + 2))" "$program") >/dev/null 2>"$3" &
}

crosswise=0
for ((pair = 1; pair <= pairs; pair++)); do
  flock -x "$x/DW-FILE.LCK" sleep 1 &
  holder=$!
  sleep 0.2
  start_crosswise "$h" "$x" "$scratch/b.err"
  b=$!
  sleep 0.2
  start_crosswise "$x" "$h" "$scratch/a.err"
  a=$!
  wait "$holder"
  code_a=0
  code_b=0
  wait "$a" || code_a=$?
  wait "$b" || code_b=$?
  if [ "$code_a" != 0 ] || [ "$code_b" != 0 ]; then
    crosswise=$((crosswise + 1))
    damaged=$((damaged + 1))
    say "pair $pair: A ended with $code_a, B with $code_b (137: still waiting after ${wait_s} s)"
    say_lines <"$scratch/a.err"
    say_lines <"$scratch/b.err"
  fi
done

say "$pairs pairs, $crosswise waited crosswise"
[ "$crosswise" = 0 ] || exit 1
