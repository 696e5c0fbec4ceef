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
  --program PATH      the program (default: built here with the release preset)
  --no-build          do not build; use build/release/downtallywarden
  --scratch DIR       where the scratch directory is made (default: $TMPDIR or /var/tmp)
  --keep              keep the scratch directory even when no pair was damaged
  -h, --help          this text
USAGE
}

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
pairs=200
seed=1
size=small
append_percent=1
program=""
build=1
scratch_parent=${TMPDIR:-/var/tmp}
keep=0

while [ $# -gt 0 ]; do
  case "$1" in
    --pairs) pairs=${2:?--pairs wants a number}; shift 2 ;;
    --seed) seed=${2:?--seed wants a number}; shift 2 ;;
    --size) size=${2:?--size wants small, medium or large}; shift 2 ;;
    --append-percent) append_percent=${2:?--append-percent wants a number}; shift 2 ;;
    --program) program=${2:?--program wants a path}; shift 2 ;;
    --no-build) build=0; shift ;;
    --scratch) scratch_parent=${2:?--scratch wants a directory}; shift 2 ;;
    --keep) keep=1; shift ;;
    -h | --help) usage; exit 0 ;;
    *) echo "overlap_pairs.sh: unknown option $1" >&2; usage >&2; exit 2 ;;
  esac
done

say() { echo "overlap_pairs: $*" >&2; }
die() { say "$*"; exit 2; }

[[ "$pairs" =~ ^[0-9]+$ ]] && [ "$pairs" -ge 1 ] && [ "$pairs" -le 100000 ] ||
  die "--pairs wants a number from 1 to 100000"
[[ "$seed" =~ ^[0-9]+$ ]] || die "--seed wants a number"

scratch=$(mktemp -d "$scratch_parent/dtw-overlap.XXXXXX")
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
boardgen="$scratch/dtw_boardgen"
"${CXX:-c++}" -std=c++20 -O2 -I "$repo" -o "$boardgen" "$repo/bench/boardgen/boardgen.cpp" \
  "$repo/formats/confer_cfg.cpp" >>"$build_log" 2>&1 ||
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

RANDOM=$seed

# --- the pristine board and the reference ----------------------------------
say "program $program"
pristine="$scratch/pristine"
mkdir -p "$pristine"
"$boardgen" --size "$size" --seed "$seed" --out "$pristine" >"$scratch/boardgen.out"
code=$(run_program "$pristine")
[ "$code" = 0 ] || die "the first run on the generated board ended with $code"
"$boardgen" --size "$size" --seed "$seed" --out "$pristine" --append-percent "$append_percent" \
  >>"$scratch/boardgen.out"
sed 's/^/overlap_pairs:   /' "$scratch/boardgen.out" >&2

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
# Two runs one after the other leave what one leaves: the pairs are held
# against that.
code=$(run_program "$reference")
[ "$code" = 0 ] || die "a second run on the reference ended with $code"
manifest "$reference" >"$scratch/again.sum"
cmp -s "$scratch/reference.sum" "$scratch/again.sum" ||
  die "a second run changed the board of one run: see $scratch/reference.sum and again.sum"
span_us=$(($(printf '%s\n' "${durations[@]}" | sort -n | sed -n 3p) * 11 / 10))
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
  delay_us=$(((((RANDOM << 15) | RANDOM) * span_us) >> 30))

  (cd "$board/drive-c/BBS" && BOARDROOT='C:\BBS' DOSDRIVE_C="$board/drive-c" exec "$program") \
    >/dev/null 2>"$board.a.err" &
  pid_a=$!
  pause_us "$delay_us"
  b_start=$(now_us)
  (cd "$board/drive-c/BBS" && BOARDROOT='C:\BBS' DOSDRIVE_C="$board/drive-c" exec "$program") \
    >/dev/null 2>"$board.b.err" &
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
  manifest "$board" >"$board.final.sum"
  if ! cmp -s "$board.final.sum" "$scratch/reference.sum"; then
    damage+=$(awk 'NR == FNR { want[$2] = $1; next }
                   { seen[$2] = 1 }
                   !($2 in want) { print "left behind: " $2; next }
                   want[$2] != $1 { print "differs from the reference: " $2 }
                   END { for (path in want) if (!(path in seen)) print "missing: " path }' \
      "$scratch/reference.sum" "$board.final.sum")$'\n'
  fi

  if [ -n "$damage" ]; then
    damaged=$((damaged + 1))
    kept_dir="$scratch/damaged-$pair"
    mv "$board" "$kept_dir"
    mv "$board.a.err" "$kept_dir/stderr-a"
    mv "$board.b.err" "$kept_dir/stderr-b"
    printf 'pair %d: B started %d us after A\n%s' "$pair" "$delay_us" "$damage" >"$kept_dir/damage"
    kept+=("$kept_dir")
    if [ "$damaged" -le 5 ]; then
      say "pair $pair damaged (B started $delay_us us after A):"
      sed 's/^/overlap_pairs:   /' <<<"$damage" | head -n 8 >&2
    fi
  fi
  if ((pair % 50 == 0)); then say "$pair pairs, $damaged damaged"; fi
done
elapsed_us=$(($(now_us) - started))

echo "pairs:               $pairs (seed $seed, $size board, B started within ${span_us} us of A)"
echo "damaged:             $damaged"
echo "B waited for A:      $waited (mean wait $((waited ? wait_total_us / waited / 1000 : 0)) ms, longest $((wait_max_us / 1000)) ms)"
echo "A waited for B:      $a_first (B took the lock first)"
echo "time:                $((elapsed_us / 1000000)).$(printf '%03d' $((elapsed_us % 1000000 / 1000))) s"
for dir in "${kept[@]:0:10}"; do echo "kept: $dir"; done
[ "$damaged" = 0 ]
