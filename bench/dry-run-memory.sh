#!/usr/bin/env bash
# Peak resident memory and time of a dry run against the real run, on a
# board with one large listing.
#
# The board: one conference slot with one listing of --entries entries
# (one line each, about 48 bytes, 24.5 MB at 512,000), and a node log that
# downloads every one of them once (and every tenth twice), so that the
# first run gives each entry a count line and the listing changes all
# through. Each run starts from the same state (no store, no marker file,
# the listing as made); three runs are timed in turn, --repeat times each:
# the real run, `-n` and `-n --diff` (stdout to /dev/null). Prints the
# medians and the limits the dry runs are held to: `-n` at most the real
# run's peak plus twice the listing after the run, `-n --diff` plus four
# times, each within twice the real run's time. See bench/README.md.
set -euo pipefail
export LC_ALL=C

usage() {
  cat <<'EOF'
Usage: bench/dry-run-memory.sh [options]

  --entries N      entries of the one listing (default 512000)
  --repeat N       timed runs of each kind (default 3; the table shows medians)
  --scratch DIR    where the scratch directory is made (default: $TMPDIR or /var/tmp)
  --keep           keep the scratch directory
  --program PATH   the program (default: built here with the bench preset,
                   or the release preset when the bench preset cannot be configured)
  --no-build       do not build; use what is already built
  -h, --help       this text
EOF
}

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# shellcheck source=SCRIPTDIR/../tests/support/board_scripts.sh
. "$repo/tests/support/board_scripts.sh" dry-run-memory 1
entries=512000
repeat=3
while [ $# -gt 0 ]; do
  case "$1" in
    --entries) entries=${2:?--entries wants a number}; shift 2 ;;
    --repeat) repeat=${2:?--repeat wants a number}; shift 2 ;;
    *) common_option "$@"; shift "$taken" ;;
  esac
done
check_repeat
check_number --entries "$entries"
find_gnu_time || die "GNU time is needed at /usr/bin/time (package 'time'): it measures the peak"

make_scratch dtw-dry-run-memory
build_jobs=(-j 4)
make_confer=""
if [ "$build" = 1 ]; then
  if build_preset bench downtallywarden make_confer; then
    [ -n "$program" ] || program="$repo/build/bench/downtallywarden"
    make_confer="$repo/build/bench/make_confer"
  else
    build_preset release downtallywarden make_confer || build_failed "release build failed"
    [ -n "$program" ] || program="$repo/build/release/downtallywarden"
    make_confer="$repo/build/release/make_confer"
  fi
else
  for candidate in "$repo/build/bench" "$repo/build/release"; do
    [ -n "$program" ] || [ ! -x "$candidate/downtallywarden" ] || program="$candidate/downtallywarden"
    [ -n "$make_confer" ] || [ ! -x "$candidate/make_confer" ] || make_confer="$candidate/make_confer"
  done
fi
[ -n "$program" ] && [ -x "$program" ] || die "no program to run (build it, or give --program)"
[ -n "$make_confer" ] && [ -x "$make_confer" ] || die "no make_confer (build the bench preset)"
program=$(absolute "$program")

# --- the board --------------------------------------------------------------

dir=$scratch
board="$scratch/board"
saved="$scratch/saved"
mkdir -p "$board/drive-c/BBS" "$board/drive-c/FILES/BIG" "$saved"
printf 'slot 1\n  path0 C:\\BBS\\MAIN\\\n  listing 1 C:\\FILES\\BIG\\\n' >"$scratch/confer.txt"
"$make_confer" "$scratch/confer.txt" "$board/drive-c/BBS/CONFER.CFG" >/dev/null
awk -v n="$entries" 'BEGIN {
  printf "The one large listing of the board\r\n\r\n"
  for (i = 1; i <= n; ++i)
    printf "F%07d.ZIP %8d 11-14-26  File %d here\r\n", i, 1000 + i % 90000, i
}' >"$saved/DIR1.TXT"
awk -v n="$entries" 'BEGIN {
  printf "12/20/2026 19:02:11 login  Sysop  local node\r\n"
  for (i = 1; i <= n; ++i) {
    printf "12/20/2026 20:%02d:%02d down F%07d.ZIP 1000 bytes conf:1 cps:1571 Bob\r\n", (i / 60) % 60, i % 60, i
    if (i % 10 == 0) printf "12/20/2026 21:%02d:%02d down F%07d.ZIP 1000 bytes conf:1 cps:1571 Bob\r\n", (i / 60) % 60, i % 60, i
  }
  printf "12/20/2026 23:10:55 logoff Sysop  9 min\r\n"
}' >"$board/drive-c/BBS/udlog0.txt"
listing="$board/drive-c/FILES/BIG/DIR1.TXT"

restore() {
  rm -f "$board/drive-c/BBS/"DW-* "$board/drive-c/BBS/TOPDOWNS.ASC"
  cp "$saved/DIR1.TXT" "$listing"
}

megabytes() { awk -v b="$1" 'BEGIN { printf "%.1f", b / 1e6 }'; }

declare -A kib=() us=()
run_kind() { # kind arguments...
  local kind=$1 rc=0
  shift
  restore
  cd "$board/drive-c/BBS"
  timed measured env BOARDROOT='C:\BBS' DOSDRIVE_C="$board/drive-c" "$program" "$@" >/dev/null 2>"$dir/stderr.out" || rc=$?
  cd "$scratch"
  [ "$rc" = 0 ] || { cat "$dir/stderr.out" >&2; die "$kind ended with exit code $rc"; }
  kib[$kind]+="$last_kib "
  us[$kind]+="$last_us "
}

kinds=(real dry diff)
for ((round = 0; round < repeat; ++round)); do
  run_kind real
  after_size=$(stat -c %s "$listing")
  run_kind dry -n
  run_kind diff -n --diff
done

# --- the table --------------------------------------------------------------

report_header "dry run memory, one listing of $entries entries" "$repo/build/bench/downtallywarden" "$repo/build/release/downtallywarden"
before_size=$(stat -c %s "$saved/DIR1.TXT")
echo "listing:  $(megabytes "$before_size") MB before the run, $(megabytes "$after_size") MB after"
echo
# shellcheck disable=SC2086 # the lists are words
{
  real_kib=$(median ${kib[real]})
  real_us=$(median ${us[real]})
  after_kib=$((after_size / 1024))
  printf '| run | peak resident | limit | time | / real run | |\n|---|---|---|---|---|---|\n'
  for kind in "${kinds[@]}"; do
    k=$(median ${kib[$kind]})
    u=$(median ${us[$kind]})
    case "$kind" in
      real) name="real run"; limit=""; times=1 ;;
      dry) name="-n"; limit=$((real_kib + 2 * after_kib)); times=2 ;;
      diff) name="-n --diff"; limit=$((real_kib + 4 * after_kib)); times=2 ;;
    esac
    verdict=""
    if [ -n "$limit" ]; then
      if [ "$k" -le "$limit" ] && [ "$u" -le $((times * real_us)) ]; then verdict=holds; else verdict=missed; fi
    fi
    printf '| %s | %s MiB | %s | %s s | %s | %s |\n' "$name" "$(mib "$k")" \
      "$([ -n "$limit" ] && echo "$(mib "$limit") MiB" || echo -)" "$(seconds "$u")" "$(ratio "$u" "$real_us")x" "$verdict"
  done
}
