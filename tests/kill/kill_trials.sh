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
  --program PATH      the program (default: built here with the release preset)
  --no-build          do not build; use build/release/downtallywarden
  --scratch DIR       where the scratch directory is made (default: $TMPDIR or /var/tmp)
  --keep              keep the scratch directory even when no trial was damaged
  -h, --help          this text
EOF
}

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
trials=500
seed=1
size=small
append_percent=1
first=0
aim=10
program=""
build=1
scratch_parent=${TMPDIR:-/var/tmp}
keep=0

while [ $# -gt 0 ]; do
  case "$1" in
    --trials) trials=${2:?--trials wants a number}; shift 2 ;;
    --seed) seed=${2:?--seed wants a number}; shift 2 ;;
    --size) size=${2:?--size wants small, medium or large}; shift 2 ;;
    --append-percent) append_percent=${2:?--append-percent wants a number}; shift 2 ;;
    --aim) aim=${2:?--aim wants a number}; shift 2 ;;
    --first) first=1; shift ;;
    --program) program=${2:?--program wants a path}; shift 2 ;;
    --no-build) build=0; shift ;;
    --scratch) scratch_parent=${2:?--scratch wants a directory}; shift 2 ;;
    --keep) keep=1; shift ;;
    -h | --help) usage; exit 0 ;;
    *) echo "kill_trials.sh: unknown option $1" >&2; usage >&2; exit 2 ;;
  esac
done

say() { echo "kill_trials: $*" >&2; }
die() { say "$*"; exit 2; }

[[ "$trials" =~ ^[0-9]+$ ]] && [ "$trials" -ge 1 ] && [ "$trials" -le 100000 ] ||
  die "--trials wants a number from 1 to 100000"
[[ "$seed" =~ ^[0-9]+$ ]] || die "--seed wants a number"
[[ "$aim" =~ ^[0-9]+$ ]] || die "--aim wants a number"

scratch=$(mktemp -d "$scratch_parent/dtw-kill.XXXXXX")
scratch=$(cd "$scratch" && pwd)
damaged=0
cleanup() {
  if [ "$keep" = 1 ] || [ "$damaged" -gt 0 ]; then say "scratch kept in $scratch"; else rm -rf "$scratch"; fi
}
trap cleanup EXIT

# --- the program and the board generator -----------------------------------
build_log="$scratch/build.log"
if [ -z "$program" ]; then
  if [ "$build" = 1 ]; then
    (cd "$repo" && cmake --preset release && cmake --build --preset release) >>"$build_log" 2>&1 ||
      { cat "$build_log" >&2; die "release build failed"; }
  fi
  program="$repo/build/release/downtallywarden"
fi
[ -x "$program" ] || die "no program at $program (build the release preset, or give --program)"
program=$(cd "$(dirname "$program")" && pwd)/$(basename "$program")
# The generator writes CONFER.CFG through the program's own codec.
boardgen="$scratch/dtw_boardgen"
"${CXX:-c++}" -std=c++20 -O2 -I "$repo" -o "$boardgen" "$repo/bench/boardgen/boardgen.cpp" "$repo/formats/confer_cfg.cpp" >>"$build_log" 2>&1 ||
  { cat "$build_log" >&2; die "cannot compile the board generator"; }

# --- helpers ---------------------------------------------------------------

now_us() { local t=$EPOCHREALTIME; echo $((10#${t/./})); }

# A board is a directory holding drive-c/; the program runs in its home
# C:\BBS, where it keeps its own files. Echoes the exit code.
run_program() {
  local board=$1 code=0
  (cd "$board/drive-c/BBS" && BOARDROOT='C:\BBS' DOSDRIVE_C="$board/drive-c" exec "$program") \
    >/dev/null 2>>"$board.stderr" || code=$?
  echo "$code"
}

# Every file below a board: "<sha1>  ./<path>" lines, sorted by path.
manifest() { (cd "$1" && find . -type f -print0 | sort -z | xargs -0 sha1sum); }

# Waits without starting a process (a sleep(1) would cost a fork and exec).
exec {pause_fd}<> <(:)
pause_us() {
  local us=$1
  [ "$us" -gt 0 ] || return 0
  read -r -t "$((us / 1000000)).$(printf '%06d' $((us % 1000000)))" -u "$pause_fd" || true
}

# Deterministic delays from the seed (drawn in this shell: a subshell's
# RANDOM would not advance this one's).
RANDOM=$seed

# --- the pristine board and the reference ----------------------------------
say "program $program"
pristine="$scratch/pristine"
mkdir -p "$pristine"
"$boardgen" --size "$size" --seed "$seed" --out "$pristine" >"$scratch/boardgen.out"
if [ "$first" = 0 ]; then
  code=$(run_program "$pristine")
  [ "$code" = 0 ] || die "the first run on the generated board ended with $code"
  "$boardgen" --size "$size" --seed "$seed" --out "$pristine" --append-percent "$append_percent" \
    >>"$scratch/boardgen.out"
fi
sed 's/^/kill_trials:   /' "$scratch/boardgen.out" >&2
manifest "$pristine" >"$scratch/pristine.sum"

# Uninterrupted runs: the first is the reference, the others must agree with
# it, and the median time of the last five, a little more, is the span the
# kills are spread over (the first runs on a board just written are slow).
durations=()
for i in 1 2 3 4 5 6; do
  board="$scratch/uninterrupted$i"
  cp -a "$pristine" "$board"
  sync
  start=$(now_us)
  code=$(run_program "$board")
  [ "$i" = 1 ] || durations+=($(($(now_us) - start)))
  [ "$code" = 0 ] || die "an uninterrupted run ended with $code (see $board.stderr)"
  manifest "$board" >"$scratch/uninterrupted$i.sum"
  cmp -s "$scratch/uninterrupted1.sum" "$scratch/uninterrupted$i.sum" ||
    die "two uninterrupted runs from the same board differ: see $scratch/uninterrupted*.sum"
  [ "$i" = 1 ] || rm -rf "$board"
done
reference="$scratch/uninterrupted1"
cp "$scratch/uninterrupted1.sum" "$scratch/reference.sum"
span_us=$(($(printf '%s\n' "${durations[@]}" | sort -n | sed -n 3p) * 11 / 10))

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
  delay_us=$(((((RANDOM << 15) | RANDOM) * span_us) >> 30))

  (cd "$board/drive-c/BBS" && BOARDROOT='C:\BBS' DOSDRIVE_C="$board/drive-c" exec "$program") \
    >/dev/null 2>>"$board.stderr" &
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
  code=$(run_program "$board")
  [ "$code" = 0 ] || damage+="the clean run ended with $code: $(tail -n 1 "$board.stderr")"$'\n'
  manifest "$board" >"$board.final.sum"
  if ! cmp -s "$board.final.sum" "$scratch/reference.sum"; then
    damage+=$(awk 'NR == FNR { want[$2] = $1; next }
                   { seen[$2] = 1 }
                   !($2 in want) { print "left behind: " $2; next }
                   want[$2] != $1 { print "differs from the reference: " $2 }
                   END { for (path in want) if (!(path in seen)) print "missing: " path }' \
      "$scratch/reference.sum" "$board.final.sum")$'\n'
  fi
  [ ! -e "$board/drive-c/BBS/DW-FILE.JNL" ] || damage+="DW-FILE.JNL remains"$'\n'

  if [ -n "$damage" ]; then
    damaged=$((damaged + 1))
    kept_dir="$scratch/damaged-$trial"
    mv "$board" "$kept_dir"
    mv "$board.after-kill" "$kept_dir/after-kill"
    mv "$board.stderr" "$kept_dir/stderr"
    printf 'trial %d: kill after %d us%s, in %s\n%s' "$trial" "$delay_us" \
      "$([ "$aiming" = 0 ] || echo ' from TOPDOWNS.NEW')" "$phase" "$damage" >"$kept_dir/damage"
    kept+=("$kept_dir")
    say "trial $trial damaged (kill after $delay_us us, in $phase):"
    sed 's/^/kill_trials:   /' <<<"$damage" | head -n 8 >&2
  else
    rm -rf "$board.after-kill"
  fi
  if ((trial % 50 == 0)); then say "$trial trials, $damaged damaged"; fi
done
elapsed_us=$(($(now_us) - started))

echo "trials:              $trials (seed $seed, $size board, kills spread over ${span_us} us)"
echo "damaged:             $damaged"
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
echo "time:                $((elapsed_us / 1000000)).$(printf '%03d' $((elapsed_us % 1000000 / 1000))) s"
for dir in "${kept[@]}"; do echo "kept: $dir"; done
[ "$damaged" = 0 ]
