#!/usr/bin/env bash
# Whole-run benchmarks of downtallywarden on synthetic boards.
#
# For each size: generates a board into a scratch directory, then times,
# interleaved and repeated, the first run (no DW-FILE.DAT, no DW-LAST.DAT,
# fresh listings), the nightly run (after a first run and 1% new log lines)
# and `cat` of each run's input files, and prints a table of medians, ratios
# to cat, peak resident memory and growth from one size to the next.
# See bench/README.md.
set -euo pipefail
export LC_ALL=C # EPOCHREALTIME and awk must use "." as the decimal point

usage() {
  cat <<'EOF'
Usage: bench/run-bench.sh [options]

  --sizes LIST     sizes to measure, in this order, comma or blank separated
                   (default: small,medium,large; also xlarge, folders)
  --repeat N       timed repetitions of each run (default 5; the table shows medians)
  --seed N         board seed (default 1)
  --terminal       also time the first and nightly runs with stdout a terminal
                   (through script(1)) against the same runs piped
  --flushes        also time the first and nightly runs with fsync and fdatasync
                   made no-ops (an LD_PRELOAD built from bench/nosync/nosync.cpp):
                   the difference is what the run's flushes to the disk cost
  --scratch DIR    where the scratch directory is made (default: $TMPDIR or /var/tmp)
  --keep           keep the scratch directory
  --program PATH   the program to time (default: built here with the bench preset,
                   or the release preset when the bench preset cannot be configured)
  --no-build       do not build; use what is already built
  -h, --help       this text
EOF
}

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# shellcheck source=SCRIPTDIR/../tests/support/board_scripts.sh
. "$repo/tests/support/board_scripts.sh" run-bench 1
sizes=(small medium large)
repeat=5
terminal=0
flushes=0

while [ $# -gt 0 ]; do
  case "$1" in
    --sizes) IFS=', ' read -r -a sizes <<<"${2:?--sizes wants a list}"; shift 2 ;;
    --repeat) repeat=${2:?--repeat wants a number}; shift 2 ;;
    --terminal) terminal=1; shift ;;
    --flushes) flushes=1; shift ;;
    *) common_option "$@"; shift "$taken" ;;
  esac
done
check_repeat
for size in "${sizes[@]}"; do
  case "$size" in small | medium | large | xlarge | folders) ;; *) usage_error "unknown size $size" ;; esac
done

# Peak resident memory comes from GNU time; without it that column stays empty.
find_gnu_time || say "warning: no GNU time at /usr/bin/time (package 'time'): peak memory is not measured"
if [ "$terminal" = 1 ]; then
  command -v script >/dev/null || die "--terminal needs script(1) (package bsdutils or util-linux)"
fi

make_scratch dtw-bench

# --- the binaries ---------------------------------------------------------
# The board generator is built with the bench preset; where that preset
# cannot be configured (no Google Benchmark installed) the program comes from
# the release preset and the generator, one file, is compiled directly.
boardgen=""
build_jobs=(-j "$(nproc)")
if [ "$build" = 1 ]; then
  if build_preset bench downtallywarden dtw_boardgen; then
    [ -n "$program" ] || program="$repo/build/bench/downtallywarden"
    boardgen="$repo/build/bench/dtw_boardgen"
  else
    say "bench preset not usable (see $build_log); using the release preset"
    if [ -z "$program" ]; then
      build_release
      program="$repo/build/release/downtallywarden"
    fi
    compile_boardgen
  fi
else
  for candidate in "$repo/build/bench" "$repo/build/release"; do
    [ -n "$program" ] || [ ! -x "$candidate/downtallywarden" ] || program="$candidate/downtallywarden"
  done
  boardgen="$repo/build/bench/dtw_boardgen"
fi
[ -n "$program" ] && [ -x "$program" ] || die "no program to time (build it, or give --program)"
program=$(absolute "$program")
[ -x "$boardgen" ] || die "no board generator at $boardgen (build the bench preset)"
nosync=""
[ "$flushes" = 0 ] || compile_nosync

# --- helpers --------------------------------------------------------------

maximum() { if [ $# -gt 0 ]; then printf '%s\n' "$@" | sort -n | tail -n 1; fi; }
megabytes() { awk -v b="$1" 'BEGIN { printf "%.1f", b / 1e6 }'; }
bytes_of() { if [ $# -gt 0 ]; then stat -c %s -- "$@" | awk '{ s += $1 } END { print s }'; else echo 0; fi; }

# State of one size's board; set by prepare_size.
dir="" board="" work="" saved="" logs=() config=""
declare -A log_size=()
logs_state=""

listing_files() { find "$board/drive-c/FILES" -type f | sort; }

set_logs() { # first | nightly
  [ "$logs_state" = "$1" ] && return
  local log
  for log in "${logs[@]}"; do
    truncate -s "${log_size[$log]}" "$log"
    [ "$1" = first ] || cat "$saved/tails/$(basename "$log")" >>"$log"
  done
  logs_state=$1
}

restore() { # first | nightly: logs, listings and the program's own files
  set_logs "$1"
  rm -rf "$board/drive-c/FILES" "$work"
  cp -a "$saved/files-$1" "$board/drive-c/FILES"
  if [ "$1" = first ]; then mkdir "$work"; else cp -a "$saved/work-nightly" "$work"; fi
  sync
}

# What a run leaves behind, as one digest: reruns of the same state must
# give the same bytes.
output_digest() {
  (cd "$dir" && find work board/drive-c/FILES -type f -print0 | sort -z | xargs -0 md5sum | md5sum | cut -c1-12)
}

program_env=()
last_us=0 last_kib=0

time_cat() {
  local inputs=("${logs[@]}" "$config")
  mapfile -t -O ${#inputs[@]} inputs < <(listing_files)
  timed measured cat -- "${inputs[@]}" >/dev/null
}

prepare_size() {
  local size=$1 start end log
  dir="$scratch/$size"
  board="$dir/board"
  work="$dir/work"
  saved="$dir/saved"
  mkdir -p "$saved/tails"
  program_env=("DOSDRIVE_C=$board/drive-c" 'BOARDROOT=C:\BBS')

  say "[$size] generating the board (seed $seed)"
  start=$(now_us)
  "$boardgen" --size "$size" --seed "$seed" --out "$board" >"$dir/boardgen.out"
  end=$(now_us)
  gen_us[$size]=$((end - start))
  say_lines <"$dir/boardgen.out"

  logs=()
  for log in "$board"/drive-c/BBS/udlog[0-9].txt; do
    logs+=("$log")
    log_size[$log]=$(stat -c %s "$log")
  done
  config="$board/drive-c/BBS/CONFER.CFG"
  cp -a "$board/drive-c/FILES" "$saved/files-first"
  logs_state=first
  mapfile -t listings < <(listing_files)
  input_bytes[$size.first]=$(bytes_of "${logs[@]}" "$config" "${listings[@]}")

  say "[$size] first run, then ${append_percent}% new log lines: the nightly run's state"
  restore first
  time_program
  store_records[$size]=$(($([ -f "$work/DW-FILE.DAT" ] && stat -c %s "$work/DW-FILE.DAT" || echo 0) / 16))
  digest[$size.first]=$(output_digest)
  cp -a "$work" "$saved/work-nightly"
  cp -a "$board/drive-c/FILES" "$saved/files-nightly"
  "$boardgen" --size "$size" --seed "$seed" --out "$board" --append-percent "$append_percent" >"$dir/append.out"
  say_lines <"$dir/append.out"
  for log in "${logs[@]}"; do
    tail -c +$((log_size[$log] + 1)) "$log" >"$saved/tails/$(basename "$log")"
  done
  logs_state=nightly
  mapfile -t listings < <(listing_files)
  input_bytes[$size.nightly]=$(bytes_of "${logs[@]}" "$config" "${listings[@]}")
  du_bytes[$size]=$(du -sb "$board" | cut -f1)
}

# Records one timing of `kind` for `size`.
declare -A times=() peaks=() gen_us=() input_bytes=() store_records=() digest=() du_bytes=()
note() { # size kind
  times[$1.$2]+="$last_us "
  peaks[$1.$2]+="$last_kib "
}

check_digest() { # size kind
  local now
  now=$(output_digest)
  if [ -z "${digest[$1.$2]:-}" ]; then
    digest[$1.$2]=$now
  elif [ "${digest[$1.$2]}" != "$now" ]; then
    say "warning: [$1] the $2 run left different output than before (${digest[$1.$2]} vs $now)"
  fi
}

append_percent=1

# --- measurements ---------------------------------------------------------

for size in "${sizes[@]}"; do
  prepare_size "$size"
  for ((rep = 1; rep <= repeat; rep++)); do
    say "[$size] repetition $rep of $repeat"
    restore first
    time_cat && note "$size" cat-first
    time_program && note "$size" first
    check_digest "$size" first

    restore nightly
    time_cat && note "$size" cat-nightly
    time_program && note "$size" nightly
    check_digest "$size" nightly

    if [ "$flushes" = 1 ]; then
      preload=("LD_PRELOAD=$nosync")
      for kind in first nightly; do
        restore "$kind"
        time_program && note "$size" "$kind-noflush"
        check_digest "$size" "$kind"
      done
      preload=()
    fi

    if [ "$terminal" = 1 ]; then
      # With --flushes both runs of a pair go without them: what the
      # terminal costs is a few per cent, which the flushes' spread on a
      # real disk would hide.
      [ "$flushes" = 0 ] || preload=("LD_PRELOAD=$nosync")
      for kind in first nightly; do
        restore "$kind"
        time_script pipe && note "$size" "$kind-piped"
        restore "$kind"
        time_script terminal && note "$size" "$kind-terminal"
        check_digest "$size" "$kind"
      done
      preload=()
    fi
  done
  rm -rf "$dir/board" "$dir/saved" # the next size needs the room, not these
done

# --- report ---------------------------------------------------------------

med() { median ${times[$1]}; }

report_header "whole-run benchmark" "$repo/build/bench/downtallywarden" "$repo/build/release/downtallywarden"
echo "scratch:  $scratch_parent ($(df -PT "$scratch_parent" | awk 'NR == 2 { print $2 }') file system); seed $seed; median of $repeat"
echo
printf '%-7s %-8s %9s %9s %9s %7s %9s %7s\n' size run input_MB median_s cat_s x_cat peak_MiB growth
previous=""
for size in "${sizes[@]}"; do
  for kind in first nightly; do
    run_us=$(med "$size.$kind")
    cat_us=$(med "$size.cat-$kind")
    growth="-"
    if [ -n "$previous" ]; then growth=$(ratio "$run_us" "$(med "$previous.$kind")"); fi
    printf '%-7s %-8s %9s %9s %9s %7s %9s %7s\n' "$size" "$kind" \
      "$(megabytes "${input_bytes[$size.$kind]}")" "$(seconds "$run_us")" "$(seconds "$cat_us")" \
      "$(ratio "$run_us" "$cat_us")" "$(mib "$(maximum ${peaks[$size.$kind]})")" "$growth"
  done
  previous=$size
done

if [ "$flushes" = 1 ]; then
  echo
  printf '%-7s %-8s %9s %11s %9s %13s\n' size run median_s no_flush_s flush_s flush_share
  for size in "${sizes[@]}"; do
    for kind in first nightly; do
      run_us=$(med "$size.$kind")
      bare_us=$(med "$size.$kind-noflush")
      printf '%-7s %-8s %9s %11s %9s %13s\n' "$size" "$kind" "$(seconds "$run_us")" "$(seconds "$bare_us")" \
        "$(seconds $((run_us - bare_us)))" "$(awk -v a="$run_us" -v b="$bare_us" 'BEGIN { printf "%.0f%%", 100 * (a - b) / a }')"
    done
  done
fi

if [ "$terminal" = 1 ]; then
  echo
  [ "$flushes" = 0 ] || echo "(stdout a terminal against piped, both with fsync a no-op)"
  printf '%-7s %-8s %9s %11s %7s\n' size run piped_s terminal_s x_piped
  for size in "${sizes[@]}"; do
    for kind in first nightly; do
      piped=$(med "$size.$kind-piped")
      term=$(med "$size.$kind-terminal")
      printf '%-7s %-8s %9s %11s %7s\n' "$size" "$kind" "$(seconds "$piped")" "$(seconds "$term")" "$(ratio "$term" "$piped")"
    done
  done
fi

echo
printf '%-7s %8s %9s %14s %13s %13s\n' size gen_s board_MB store_records first_output nightly_output
for size in "${sizes[@]}"; do
  printf '%-7s %8s %9s %14s %13s %13s\n' "$size" "$(seconds "${gen_us[$size]}")" \
    "$(megabytes "${du_bytes[$size]}")" "${store_records[$size]}" "${digest[$size.first]}" "${digest[$size.nightly]}"
done

# The targets are judged on the largest size measured.
largest=${sizes[-1]}
echo
echo "targets ($largest):"
verdict() { # label value limit
  awk -v label="$1" -v value="$2" -v limit="$3" 'BEGIN {
    printf "  %-34s %8s  (limit %s)  %s\n", label, value, limit,
      value == "-" ? "not measured" : value + 0 <= limit + 0 ? "ok" : "MISSED" }'
}
verdict "nightly run / cat" "$(ratio "$(med "$largest.nightly")" "$(med "$largest.cat-nightly")")" 2
verdict "first run / cat" "$(ratio "$(med "$largest.first")" "$(med "$largest.cat-first")")" 4
verdict "peak resident memory, MiB" "$(mib "$(maximum ${peaks[$largest.first]} ${peaks[$largest.nightly]})")" 32
previous=""
for size in "${sizes[@]}"; do
  if [ -n "$previous" ]; then
    for kind in first nightly; do
      verdict "growth $previous -> $size, $kind" "$(ratio "$(med "$size.$kind")" "$(med "$previous.$kind")")" 4.5
    done
  fi
  previous=$size
done
if [ "$terminal" = 1 ]; then
  for kind in first nightly; do
    verdict "terminal / piped, $kind" "$(ratio "$(med "$largest.$kind-terminal")" "$(med "$largest.$kind-piped")")" 1.10
  done
fi
