#!/usr/bin/env bash
# Kill trials: the real program killed with SIGKILL at random moments of a
# nightly run, each kill followed by a clean run, to show that no moment of a
# run can damage the board or lose or double a count.
#
# It builds a synthetic board (bench/boardgen: ten node logs, every listing
# of the board's conferences, a bulletin), counts it once and appends about
# 1% new lines to every log: that is the pristine board, on which one
# uninterrupted run counts ten nodes with a commit each, rewrites the
# listings and the bulletin. That run's result is the reference. Then, per
# trial, on a fresh copy of the pristine board:
#   1. the program is started and killed after a random delay, uniform over
#      an uninterrupted run's duration (the median of five, plus 10%, so
#      that some kills come after the end);
#   2. every listing and TOPDOWNS.ASC must be there and be exactly its old
#      or its new content (never missing, never partial);
#   3. a clean run must end normally and leave every file of the board byte
#      for byte as the reference has it: DW-FILE.DAT, DW-LAST.DAT, listings,
#      bulletin, logs, and nothing more (no DW-FILE.JNL, no .NEW file).
# A damaged trial keeps its directory (the state after the kill is under
# after-kill/) and makes the script exit 1.
#
# The bulletin is written in the last millisecond or two of a run, where a
# kill at a uniform moment almost never lands; so every tenth trial (--aim)
# watches for TOPDOWNS.NEW to appear instead and kills within 0.8 ms of it.
#
# Where each kill landed is read from what it left: DW-FILE.JNL present means
# during a node's commit; how many nodes' markers are new, how many listings
# are replaced, and whether TOPDOWNS.NEW or the new bulletin is there give
# the phase. Not a CI test: 500 trials take a few minutes.
#
#   tests/kill/kill_trials.sh                  # 500 trials, release build
#   tests/kill/kill_trials.sh --trials 2000 --seed 7
#   tests/kill/kill_trials.sh --first           # kills of a board's first run
set -euo pipefail
export LC_ALL=C

usage() {
  cat <<'EOF'
Usage: tests/kill/kill_trials.sh [options]

  --trials N          kill trials (default 500, at most 100000)
  --seed N            seed of the board and of the kill delays (default 1)
  --size S            board size of bench/boardgen: small, medium, large (default small)
  --append-percent P  new log lines of the nightly run, in percent (default 1)
  --aim N             every Nth trial waits for TOPDOWNS.NEW to appear and kills
                      within 0.8 ms of it (default 10; 0: never); see below
  --first             kill the board's first run instead: no store, no markers, no
                      bulletin yet, every log counted whole, every listing annotated
EOF
  release_program_usage trial
}

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
# shellcheck source=SCRIPTDIR/../support/board_scripts.sh
. "$repo/tests/support/board_scripts.sh" kill_trials 2
trials=500
kill_run=nightly
aim=10

while [ $# -gt 0 ]; do
  case "$1" in
    --trials) trials=${2:?--trials wants a number}; shift 2 ;;
    --aim) aim=${2:?--aim wants a number}; shift 2 ;;
    --first) kill_run=first; shift ;;
    *) board_option "$@"; shift "$taken" ;;
  esac
done

check_count --trials "$trials"
check_number --seed "$seed"
check_number --aim "$aim"

# --- the pristine board and the reference ----------------------------------
prepare_trials dtw-kill "$kill_run"
list_whole_files
say "reference: $new_markers nodes with new lines, $rewritten of $listings listings rewritten;" \
  "uninterrupted runs took ${durations[*]} us"
[ "$new_markers" -gt 0 ] && [ "$rewritten" -gt 0 ] || die "the nightly run has nothing to do"

# --- the trials ------------------------------------------------------------

declare -A phases aimed_phases
for name in "${phase_names[@]}"; do phases[$name]=0 aimed_phases[$name]=0; done
aimed=0
killed_in_commit=0
kept=()
started=$(now_us)
for ((trial = 1; trial <= trials; trial++)); do
  board="$scratch/trial"
  rm -rf "$board" "$board.stderr" "$board.left.sum"
  cp -a "$pristine" "$board"
  draw_delay

  start_on_board "$board" "$board.stderr"
  pid=$!
  aiming=0
  if [ "$aim" -gt 0 ] && ((trial % aim == 0)); then
    aiming=1
    aimed=$((aimed + 1))
    pause_at_bulletin "$board"
  else
    pause_us "$delay_us"
  fi
  kill -KILL "$pid" 2>/dev/null || true
  status=0
  wait "$pid" 2>/dev/null || status=$? # and no "Killed" message

  damage=$(check_whole "$board")
  if [ "$status" = 0 ]; then
    phase=finished
  else
    [ "$status" = 137 ] || damage+="the killed run ended with $status"$'\n'
    phase=$(phase_of "$board")
  fi
  phases[$phase]=$((phases[$phase] + 1))
  [ "$aiming" = 0 ] || aimed_phases[$phase]=$((aimed_phases[$phase] + 1))
  [ "$phase" != commit ] || killed_in_commit=$((killed_in_commit + 1))

  mkdir "$board.after-kill"
  tar -C "$board" --exclude='udlog*.txt' -cf - . | tar -C "$board.after-kill" -xf -
  code=$(run_on_board "$board")
  [ "$code" = 0 ] || damage+="the clean run ended with $code: $(tail -n 1 "$board.stderr")"$'\n'
  check_against_reference
  [ ! -e "$board/drive-c/BBS/DW-FILE.JNL" ] || damage+="DW-FILE.JNL remains"$'\n'

  if [ -n "$damage" ]; then
    keep_damaged "$trial" \
      "trial $trial: kill after $delay_us us$([ "$aiming" = 0 ] || echo ' from TOPDOWNS.NEW'), in $phase"
    mv "$board.after-kill" "$kept_dir/after-kill"
    mv "$board.stderr" "$kept_dir/stderr"
    say_damage "trial $trial damaged (kill after $delay_us us, in $phase)"
  else
    rm -rf "$board.after-kill"
  fi
  say_progress "$trial" trials
done
elapsed_us=$(($(now_us) - started))

print_count trials "$trials" "kills spread over ${span_us} us"
echo "killed in a commit:  $killed_in_commit (DW-FILE.JNL present after the kill)"
echo "phases killed in:    $(phase_split phases)"
echo "aimed at bulletin:   $aimed trials: $(phase_split aimed_phases)"
print_end
