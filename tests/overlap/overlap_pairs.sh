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
# With --stores two the runs of a pair have different working directories
# on one board (a cron line without a cd beside a manual run): one runs in
# the home, the other in a directory of its own beside the board, cron/,
# where it keeps a second store; which of them is A is drawn per pair.
# cron/'s store is the first run's DW-FILE.DAT without its DW-LAST.DAT, so
# that the cron run counts every log again on top of it and writes other
# counts into the listings than the home run does: a listing holding the
# bytes of both is seen. One uninterrupted run of each alone is its
# reference. Both must end with exit code 0 and the board must then be:
#   - each store (DW-FILE.DAT, DW-LAST.DAT, TOPDOWNS.ASC, DW-FILE.LCK of the
#     home and of cron/) as its own run's reference;
#   - every listing whole, as one run's reference has it, never torn, and
#     all of them from the same run (the one that took the home's lock
#     last): the runs never overlap on the listings;
#   - the logs unchanged, nothing more (no DW-FILE.JNL, no .NEW file).
#
#   tests/overlap/overlap_pairs.sh                 # 200 pairs, release build
#   tests/overlap/overlap_pairs.sh --stores two    # two working directories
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
  --stores N          one: both runs in the board's home (default); two: one
                      of them from a directory of its own beside the board
USAGE
  release_program_usage pair
}

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
# shellcheck source=SCRIPTDIR/../support/board_scripts.sh
. "$repo/tests/support/board_scripts.sh" overlap_pairs 2
pairs=200
stores=one

while [ $# -gt 0 ]; do
  case "$1" in
    --pairs) pairs=${2:?--pairs wants a number}; shift 2 ;;
    --stores) stores=${2:?--stores wants one or two}; shift 2 ;;
    *) board_option "$@"; shift "$taken" ;;
  esac
done

check_count --pairs "$pairs"
check_number --seed "$seed"
case "$stores" in one | two) ;; *) usage_error "--stores wants one or two" ;; esac

# A run in the board's home, or from cron/ beside the board.
start_run() { # home|cron board stderr-file
  if [ "$1" = home ]; then
    start_on_board "$2" "$3"
  else
    (cd "$2/cron" && BOARDROOT='C:\BBS' DOSDRIVE_C="$2/drive-c" exec "$program") >/dev/null 2>>"$3" &
  fi
}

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

if [ "$stores" = two ]; then
  # The pristine board gets cron/'s store, and each run alone its
  # reference: the home run's as above (made again with cron/ in place),
  # the cron run's from cron/.
  mkdir "$pristine/cron"
  cp "$pristine/drive-c/BBS/DW-FILE.DAT" "$pristine/cron/"
  for who in a b; do
    board="$scratch/alone-$who"
    cp -a "$pristine" "$board"
    if [ "$who" = a ]; then start_run home "$board" "$board.stderr"; else start_run cron "$board" "$board.stderr"; fi
    code=0
    wait $! || code=$?
    [ "$code" = 0 ] || die "run $who alone ended with $code (see $board.stderr)"
    manifest "$board" >"$scratch/alone-$who.sum"
    rm -rf "$board"
  done
  # The two must differ in every listing a download is counted in, or a
  # torn listing could go unseen.
  listings_apart=$(awk 'NR == FNR { a[$2] = $1; next } $2 ~ /\/FILES\// && a[$2] != $1' \
    "$scratch/alone-a.sum" "$scratch/alone-b.sum" | wc -l)
  [ "$listings_apart" -gt 0 ] || die "the home run and the cron run alone write the same listings: cron/'s store is no other"
  say "$listings_apart listings differ between the home run alone and the cron run alone"
fi

# Adds to `damage` how $board, once its two runs from two working
# directories are over, differs from what they may leave; sets `last` to
# the run whose listings the board holds (a: the home's, b: cron/'s).
check_two_stores() {
  manifest "$board" >"$board.final.sum"
  local found
  found=$(awk -v out="$board.last" '
    FILENAME == ARGV[1] { a[$2] = $1; next }
    FILENAME == ARGV[2] { b[$2] = $1; next }
    { seen[$2] = 1; path = $2; hash = $1
      if (!(path in a) && !(path in b)) { print "left behind: " path; next }
      own = path ~ /^\.\/cron\// ? "b" : path ~ /^\.\/drive-c\/BBS\/(DW-FILE\.DAT|DW-LAST\.DAT|TOPDOWNS\.ASC)$/ ? "a" : ""
      if (own == "a") { if (a[path] != hash) print "not the home run'"'"'s store: " path; next }
      if (own == "b") { if (b[path] != hash) print "not the cron run'"'"'s store: " path; next }
      if (a[path] == b[path]) { if (a[path] != hash) print "differs from both runs: " path; next }
      if (hash == a[path]) froma++; else if (hash == b[path]) fromb++; else print "torn (neither run'"'"'s): " path }
    END {
      for (path in a) if (!(path in seen)) print "missing: " path
      for (path in b) if (!(path in seen) && !(path in a)) print "missing: " path
      if (froma && fromb) print "listings of both runs: " froma " of the home run, " fromb " of the cron run"
      print (fromb ? "b" : "a") > out }' \
    "$scratch/alone-a.sum" "$scratch/alone-b.sum" "$board.final.sum")
  last=$(cat "$board.last")
  [ -z "$found" ] || damage+="$found"$'\n'
}

# --- the pairs -------------------------------------------------------------
waited=0
a_first=0
cron_last=0
cron_first=0
wait_total_us=0
wait_max_us=0
kept=()
started=$(now_us)
for ((pair = 1; pair <= pairs; pair++)); do
  board="$scratch/pair"
  rm -rf "$board" "$board.stderr" "$board.a.err" "$board.b.err" "$board.last"
  cp -a "$pristine" "$board"
  draw_delay
  # A is the run started first. From two working directories either may
  # be the one in the home.
  runs=(home home)
  if [ "$stores" = two ]; then
    if ((RANDOM & 1)); then runs=(cron home) && cron_first=$((cron_first + 1)); else runs=(home cron); fi
  fi

  start_run "${runs[0]}" "$board" "$board.a.err"
  pid_a=$!
  pause_us "$delay_us"
  b_start=$(now_us)
  start_run "${runs[1]}" "$board" "$board.b.err"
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
  if [ "$stores" = one ]; then
    check_against_reference
  else
    check_two_stores
    [ "$last" = a ] || cron_last=$((cron_last + 1))
  fi

  if [ -n "$damage" ]; then
    keep_damaged "$pair" "pair $pair: B started $delay_us us after A (A in ${runs[0]}, B in ${runs[1]})"
    mv "$board.a.err" "$kept_dir/stderr-a"
    mv "$board.b.err" "$kept_dir/stderr-b"
    [ "$damaged" -gt 5 ] || say_damage "pair $pair damaged (B started $delay_us us after A)"
  fi
  say_progress "$pair" pairs
done
elapsed_us=$(($(now_us) - started))

where="B started within ${span_us} us of A"
[ "$stores" = one ] || where+=", one in the home and one from cron/, the cron run first in $cron_first"
print_count pairs "$pairs" "$where"
echo "B waited for A:      $waited (mean wait $((waited ? wait_total_us / waited / 1000 : 0)) ms, longest $((wait_max_us / 1000)) ms)"
echo "A waited for B:      $a_first (B took the lock first)"
[ "$stores" = one ] || echo "listings left by:    the cron run $cron_last, the home run $((pairs - cron_last))"
print_end 10
