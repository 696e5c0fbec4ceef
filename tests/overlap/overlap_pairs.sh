#!/usr/bin/env bash
# Overlapping runs: pairs of real runs on one board, the second started at a
# random moment of the first (cron beside a manual start, two cron lines), to
# show that two runs at once never lose or double a count nor damage a file.
#
# It builds a synthetic board (bench/boardgen), counts it once and appends
# about 1% new lines to every log: that is the pristine board, on which one
# uninterrupted run is the reference (and a second run right after it must
# change nothing: a run that finds nothing new leaves the board as it is).
# Then, per pair, on a fresh copy of the pristine board:
#   1. run A is started, and run B after a random delay, uniform over an
#      uninterrupted run's duration (the median of five, plus 10%, so that
#      some B start after A has ended);
#   2. both must end with exit code 0;
#   3. the board must be byte for byte the reference: DW-FILE.DAT,
#      DW-LAST.DAT, every listing, the bulletin, the logs and DW-FILE.LCK,
#      and nothing more (no DW-FILE.JNL, no .NEW file).
# B's stderr tells whether it waited for A ("waiting for it to end"); the
# figures say how many did and how long the waits took. A damaged pair keeps
# its directory and makes the script exit 1. Not a CI test: 200 pairs take
# a minute or two.
#
#   tests/overlap/overlap_pairs.sh                 # 200 pairs, release build
#   tests/overlap/overlap_pairs.sh --pairs 1000 --seed 7
#   tests/overlap/overlap_pairs.sh --program OLD   # an older program, for comparison
set -euo pipefail
export LC_ALL=C

usage() {
  cat <<'USAGE'
Usage: tests/overlap/overlap_pairs.sh [options]

  --pairs N           pairs of runs (default 200, at most 100000)
  --seed N            seed of the board and of the delays (default 1)
  --size S            board size of bench/boardgen: small, medium, large (default small)
  --append-percent P  new log lines of the nightly run, in percent (default 1)
USAGE
  release_program_usage pair
}

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
# shellcheck source=SCRIPTDIR/../support/board_scripts.sh
. "$repo/tests/support/board_scripts.sh" overlap_pairs 2
pairs=200

while [ $# -gt 0 ]; do
  case "$1" in
    --pairs) pairs=${2:?--pairs wants a number}; shift 2 ;;
    *) board_option "$@"; shift "$taken" ;;
  esac
done

check_count --pairs "$pairs"
check_number --seed "$seed"

# --- the pristine board and the reference ----------------------------------
prepare_trials dtw-overlap nightly

# Two runs one after the other leave what one leaves: the pairs are held
# against that.
code=$(run_on_board "$reference")
[ "$code" = 0 ] || die "a second run on the reference ended with $code"
manifest "$reference" >"$scratch/again.sum"
cmp -s "$scratch/reference.sum" "$scratch/again.sum" ||
  die "a second run changed the board of one run: see $scratch/reference.sum and again.sum"
say "uninterrupted runs took ${durations[*]} us; B starts within $span_us us of A"

# --- the pairs -------------------------------------------------------------
waited=0
a_first=0
wait_total_us=0
wait_max_us=0
kept=()
started=$(now_us)
for ((pair = 1; pair <= pairs; pair++)); do
  board="$scratch/pair"
  rm -rf "$board" "$board.stderr" "$board.a.err" "$board.b.err"
  cp -a "$pristine" "$board"
  draw_delay

  start_on_board "$board" "$board.a.err"
  pid_a=$!
  pause_us "$delay_us"
  b_start=$(now_us)
  start_on_board "$board" "$board.b.err"
  pid_b=$!
  status_a=0
  wait "$pid_a" || status_a=$?
  a_end=$(now_us)
  status_b=0
  wait "$pid_b" || status_b=$?

  damage=""
  [ "$status_a" = 0 ] || damage+="run A ended with $status_a: $(tail -n 1 "$board.a.err")"$'\n'
  [ "$status_b" = 0 ] || damage+="run B ended with $status_b: $(tail -n 1 "$board.b.err")"$'\n'
  if grep -q 'waiting for it to end' "$board.b.err"; then
    waited=$((waited + 1))
    wait_us=$((a_end - b_start))
    [ "$wait_us" -gt 0 ] || wait_us=0
    wait_total_us=$((wait_total_us + wait_us))
    [ "$wait_us" -le "$wait_max_us" ] || wait_max_us=$wait_us
  fi
  ! grep -q 'waiting for it to end' "$board.a.err" || a_first=$((a_first + 1))
  check_against_reference

  if [ -n "$damage" ]; then
    keep_damaged "$pair" "pair $pair: B started $delay_us us after A"
    mv "$board.a.err" "$kept_dir/stderr-a"
    mv "$board.b.err" "$kept_dir/stderr-b"
    [ "$damaged" -gt 5 ] || say_damage "pair $pair damaged (B started $delay_us us after A)"
  fi
  say_progress "$pair" pairs
done
elapsed_us=$(($(now_us) - started))

print_count pairs "$pairs" "B started within ${span_us} us of A"
echo "B waited for A:      $waited (mean wait $((waited ? wait_total_us / waited / 1000 : 0)) ms, longest $((wait_max_us / 1000)) ms)"
echo "A waited for B:      $a_first (B took the lock first)"
print_end 10
