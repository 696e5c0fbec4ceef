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
manifest "$pristine" >"$scratch/pristine.sum"

# The files a kill must leave whole: every listing and the bulletin, each
# with its old and its new sum ("-": there was none, as before a first run).
awk 'NR == FNR { old[$2] = $1; next }
     ($2 ~ /\/DIR[0-9]+\.TXT$/ || $2 == "./drive-c/BBS/TOPDOWNS.ASC") {
       print $2, ($2 in old ? old[$2] : "-"), $1
     }' \
  "$scratch/pristine.sum" "$scratch/reference.sum" >"$scratch/whole.list"
listings=$(grep -c '/DIR' "$scratch/whole.list" || true)
rewritten=$(awk '$1 ~ /\/DIR/ && $2 != $3' "$scratch/whole.list" | wc -l)
marker_file="drive-c/BBS/DW-LAST.DAT"
new_markers=0
for node in 0 1 2 3 4 5 6 7 8 9; do
  cmp -s -i $((node * 256)) -n 256 "$pristine/$marker_file" "$reference/$marker_file" ||
    new_markers=$((new_markers + 1))
done
say "reference: $new_markers nodes with new lines, $rewritten of $listings listings rewritten;" \
  "uninterrupted runs took ${durations[*]} us"
[ "$new_markers" -gt 0 ] && [ "$rewritten" -gt 0 ] || die "the nightly run has nothing to do"

# --- the trials ------------------------------------------------------------

# Checks the state a kill left: every listing and the bulletin whole. Echoes
# the damage, if any.
check_whole() {
  local board=$1
  manifest "$board" >"$board.killed.sum"
  awk 'NR == FNR { now[$2] = $1; next }
       !($1 in now) { if ($2 != "-") print "missing " $1; next }
       now[$1] != $2 && now[$1] != $3 { print "partial " $1 }' \
    "$board.killed.sum" "$scratch/whole.list"
}

# Where the kill landed, from what it left.
phase_of() {
  local board=$1 committed=0 replaced
  if [ -e "$board/drive-c/BBS/DW-FILE.JNL" ]; then echo commit; return; fi
  for node in 0 1 2 3 4 5 6 7 8 9; do
    cmp -s -i $((node * 256)) -n 256 "$board/$marker_file" "$reference/$marker_file" 2>/dev/null &&
      ! cmp -s -i $((node * 256)) -n 256 "$board/$marker_file" "$pristine/$marker_file" &&
      committed=$((committed + 1))
  done
  replaced=$(awk 'NR == FNR { now[$2] = $1; next }
                  $1 ~ /\/DIR/ && $2 != $3 && now[$1] == $3' "$board.killed.sum" "$scratch/whole.list" |
    wc -l)
  if [ "$committed" -lt "$new_markers" ]; then
    echo "counting"
  elif [ -e "$board/drive-c/BBS/TOPDOWNS.NEW" ]; then
    echo "bulletin_new"
  elif [ "$(grep -F ' ./drive-c/BBS/TOPDOWNS.ASC' "$board.killed.sum" | cut -d' ' -f1)" = \
    "$(grep -F ' ./drive-c/BBS/TOPDOWNS.ASC' "$scratch/reference.sum" | cut -d' ' -f1)" ]; then
    echo "bulletin"
  elif [ "$replaced" -gt 0 ] || compgen -G "$board/drive-c/FILES/*/DIR*.NEW" >/dev/null; then
    echo "listings"
  else
    echo "between" # every node committed, no listing replaced yet
  fi
}

phase_names=(counting commit between listings bulletin_new bulletin finished)
declare -A phases aimed_phases
for name in "${phase_names[@]}"; do phases[$name]=0 aimed_phases[$name]=0; done
aimed=0
killed_in_commit=0
kept=()
started=$(now_us)
for ((trial = 1; trial <= trials; trial++)); do
  board="$scratch/trial"
  rm -rf "$board" "$board.stderr" "$board.killed.sum"
  cp -a "$pristine" "$board"
  draw_delay

  start_on_board "$board" "$board.stderr"
  pid=$!
  aiming=0
  if [ "$aim" -gt 0 ] && ((trial % aim == 0)); then
    aiming=1
    aimed=$((aimed + 1))
    # A busy wait, since the file lives for some 400 us; bounded, since a
    # run that has ended stays a zombie until it is waited for.
    new_bulletin="$board/drive-c/BBS/TOPDOWNS.NEW"
    give_up=$((10#${EPOCHREALTIME/./} + 3 * span_us))
    while [ ! -e "$new_bulletin" ] && ((10#${EPOCHREALTIME/./} < give_up)); do :; done
    # Busy too: a read -t oversleeps by some 150 us.
    delay_us=$((RANDOM * 800 / 32768))
    kill_at=$((10#${EPOCHREALTIME/./} + delay_us))
    while ((10#${EPOCHREALTIME/./} < kill_at)); do :; done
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
# One line of phases from an array of counts by phase name.
phase_split() {
  local -n counts=$1
  echo "counting ${counts[counting]} (+ in a commit ${counts[commit]}), between ${counts[between]}," \
    "listings ${counts[listings]}, bulletin $((${counts[bulletin_new]} + ${counts[bulletin]}))" \
    "(${counts[bulletin_new]} with TOPDOWNS.NEW left), finished before the kill ${counts[finished]}"
}
echo "phases killed in:    $(phase_split phases)"
echo "aimed at bulletin:   $aimed trials: $(phase_split aimed_phases)"
print_end
