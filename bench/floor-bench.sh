#!/usr/bin/env bash
# The I/O-floor table of downtallywarden: each figure is the median of the
# ratios of interleaved pairs (A B, then B A, ...), each pair's two runs from
# the same restored state, on generated boards in a scratch directory on a
# real disk. See bench/README.md, "The I/O floor".
#
#   nightly      a night with nothing new / cat of the whole input
#   folders      a night with nothing new, host folders in lower case /
#                the same board spelled exactly (600 listings, 50 MB)
#   first        first run / the I/O floor of that run (dtw_iofloor)
#   night1       a night with 1% new lines / its I/O floor
#   growth       the counting half (a first run, every slot left alone)
#                per 4x input: small -> medium -> large -> xlarge
#   memory       peak resident memory of a first run and a night at xlarge
#   terminal     stdout a terminal / piped (both through script(1), fsync a no-op)
#   history      a night with nothing new on logs with ten times the history /
#                the same on the one-fold board
#   huge-first, huge-nightly, huge-memory (only when asked, --huge): the
#                first run / its floor, nothing new / cat, and the peak
#                memory, on the board ten times large (2.2 GB of logs)
set -euo pipefail
export LC_ALL=C

usage() {
  cat <<'EOF'
Usage: bench/floor-bench.sh [options]

  --quick          the medium board for the table and the history, growth
                   small -> medium -> large, memory at large, 3 pairs
  --repeat N       timed pairs of each figure (default 5; one more pair is
                   run first and not counted)
  --figures LIST   figures to measure, comma separated (default: all of
                   nightly,folders,first,night1,growth,memory,terminal,history)
  --size SIZE      the board of nightly, first, night1 and terminal (default large)
  --history-size SIZE  the one-fold board of the history figure (default large)
  --huge           also the figures of the huge board (ten times large):
                   huge-first, huge-nightly, huge-memory, and huge in the
                   growth series; about 3 GB more in the scratch
                   directory (7 GB with every figure) and in the page cache
  --seed N         board seed (default 1)
  --scratch DIR    where the scratch directory is made (default $TMPDIR or
                   /var/tmp); a real disk, not a tmpfs: the flushes are part
                   of what is measured
  --keep           keep the scratch directory
  --program PATH   the program to time (default: the bench preset's build)
  --no-build       do not build; use what is already built
  -h, --help       this text
EOF
}

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# shellcheck source=SCRIPTDIR/../tests/support/board_scripts.sh
. "$repo/tests/support/board_scripts.sh" floor-bench 1
repeat=5
size=large
history_size=large
figures=(nightly folders first night1 growth memory terminal history)
growth_sizes=(small medium large xlarge)
memory_size=xlarge
quick=0
huge=0

while [ $# -gt 0 ]; do
  case "$1" in
    --quick) quick=1; shift ;;
    --repeat) repeat=${2:?--repeat wants a number}; shift 2 ;;
    --figures) IFS=', ' read -r -a figures <<<"${2:?--figures wants a list}"; shift 2 ;;
    --size) size=${2:?--size wants a size}; shift 2 ;;
    --history-size) history_size=${2:?--history-size wants a size}; shift 2 ;;
    --huge) huge=1; shift ;;
    *) common_option "$@"; shift "$taken" ;;
  esac
done
if [ "$quick" = 1 ]; then
  repeat=3 size=medium history_size=medium growth_sizes=(small medium large) memory_size=large
fi
check_repeat
[ "$huge" = 0 ] || figures+=(huge-first huge-nightly huge-memory)

wants() { local f; for f in "${figures[@]}"; do [ "$f" = "$1" ] && return 0; done; return 1; }

find_gnu_time || die "needs GNU time at /usr/bin/time (package 'time')"
! wants terminal || command -v script >/dev/null || die "the terminal figure needs script(1)"

fs_type=$(stat -f -c %T "$scratch_parent")
case "$fs_type" in tmpfs | ramfs) say "warning: $scratch_parent is a $fs_type: the flushes cost nothing there" ;; esac
# The huge board (2.2 GB of logs, 0.15 GB of listings) with its saved
# states and the floor's copies takes about 2.8 GB, on top of what the
# other figures take (all of them about 4.5 GB): refused up front rather
# than found full half way.
if wants huge-first || wants huge-nightly || wants huge-memory; then
  free_mb=$(df -P -m "$scratch_parent" | awk 'NR == 2 { print $4 }')
  [ "$free_mb" -ge 3500 ] || die "the huge board wants about 3 GB in $scratch_parent, which has $free_mb MB free (--scratch DIR)"
fi
make_scratch dtw-floor

# --- the binaries ---------------------------------------------------------
bin="$repo/build/bench"
build_jobs=(-j "$(nproc)")
if [ "$build" = 1 ]; then
  build_preset bench downtallywarden dtw_boardgen dtw_iofloor || build_failed "the bench preset did not build"
fi
[ -n "$program" ] || program="$bin/downtallywarden"
program=$(absolute "$program")
boardgen="$bin/dtw_boardgen"
iofloor="$bin/dtw_iofloor"
for tool in "$program" "$boardgen" "$iofloor"; do [ -x "$tool" ] || die "no $tool (build the bench preset)"; done
compile_nosync

# --- helpers --------------------------------------------------------------
# A board lives in $scratch/NAME: board/drive-c (the live board), work (the
# program's current directory), saved/ (the states restored before each run).
# States: first (fresh listings, no store), nothing (after a first run, no new
# lines), night1 (after a first run, 1% new lines appended to each log).
declare -A home_of=() files_of=() logs_state=()

board_files_dir() { find "$1/board/drive-c" -mindepth 1 -maxdepth 1 -type d -iname files; }
board_home_dir() { find "$1/board/drive-c" -mindepth 1 -maxdepth 1 -type d -iname bbs; }

set_logs() { # board-dir first|nothing|night1
  local dir=$1 want=first log
  [ "$2" != night1 ] || want=night1
  [ "${logs_state[$dir]}" = "$want" ] && return
  for log in "${home_of[$dir]}"/udlog[0-9].txt; do
    truncate -s "$(cat "$dir/saved/size-$(basename "$log")")" "$log"
    # shellcheck disable=SC2094 # the saved tail is another file than the log
    [ "$want" = first ] || cat "$dir/saved/tails/$(basename "$log")" >>"$log"
  done
  logs_state[$dir]=$want
}

restore() { # board-dir state
  local dir=$1
  set_logs "$dir" "$2"
  rm -rf "${files_of[$dir]}" "$dir/work"
  cp -a "$dir/saved/files-$2" "${files_of[$dir]}"
  cp -a "$dir/saved/work-$2" "$dir/work"
  sync
}

# The runs of a board: see time_program and time_script. Each sets last_us.
run_program() { # board-dir [args...]: one run, stdout /dev/null; sets last_kib too
  local dir=$1 work=$1/work program_env=("DOSDRIVE_C=$1/board/drive-c" 'BOARDROOT=C:\BBS')
  shift
  time_program "$@"
}

run_script() { # board-dir pipe|terminal: the program through script(1), fsync a no-op
  local dir=$1 work=$1/work program_env=("DOSDRIVE_C=$1/board/drive-c" 'BOARDROOT=C:\BBS')
  local preload=("LD_PRELOAD=$nosync")
  time_script "$2"
}

run_cat() { # board-dir state: cat of the state's whole input
  mapfile -t inputs < <(sed -n 's/^read\t//p' "$1/saved/plan-$2")
  timed cat -- "${inputs[@]}" >/dev/null
}

run_floor() { timed "$iofloor" "$1/saved/plan-$2"; } # board-dir state

# The plan of the I/O floor for a state: every input file read, and every
# file the real run from that state left changed or new, with its size.
# Made by comparing the saved state with what the run left behind.
make_plan() { # board-dir state
  local dir=$1 state=$2 f rel
  local plan="$dir/saved/plan-$state"
  local files_live=${files_of[$dir]}
  : >"$plan"
  for f in "${home_of[$dir]}"/udlog[0-9].txt; do printf 'read\t%s\n' "$f" >>"$plan"; done
  printf 'read\t%s\n' "$(find "${home_of[$dir]}" -maxdepth 1 -iname confer.cfg)" >>"$plan"
  (cd "$dir/saved/files-$state" && find . -type f | sort) | while read -r rel; do
    printf 'read\t%s\n' "$files_live/${rel#./}" >>"$plan"
  done
  for f in DW-FILE.DAT DW-LAST.DAT; do
    [ ! -f "$dir/saved/work-$state/$f" ] || printf 'read\t%s\n' "$dir/work/$f" >>"$plan"
  done
  (cd "$files_live" && find . -type f | sort) | while read -r rel; do
    rel=${rel#./}
    cmp -s "$files_live/$rel" "$dir/saved/files-$state/$rel" ||
      printf 'write\t%s\t%s\n' "$(stat -c %s "$files_live/$rel")" "$files_live/$rel" >>"$plan"
  done
  for f in DW-FILE.DAT DW-LAST.DAT TOPDOWNS.ASC; do
    [ -f "$dir/work/$f" ] || continue
    cmp -s "$dir/work/$f" "$dir/saved/work-$state/$f" ||
      printf 'write\t%s\t%s\n' "$(stat -c %s "$dir/work/$f")" "$dir/work/$f" >>"$plan"
  done
}

# Generates a board in board-dir/board, the generator's report in
# board-dir/boardgen.out, and saves its first state.
generate() { # board-dir generator-args...
  local dir=$1 log
  shift
  mkdir -p "$dir/saved/tails"
  "$boardgen" "$@" --out "$dir/board" >"$dir/boardgen.out"
  home_of[$dir]=$(board_home_dir "$dir")
  files_of[$dir]=$(board_files_dir "$dir")
  for log in "${home_of[$dir]}"/udlog[0-9].txt; do stat -c %s "$log" >"$dir/saved/size-$(basename "$log")"; done
  logs_state[$dir]=first
  cp -a "${files_of[$dir]}" "$dir/saved/files-first"
  mkdir "$dir/saved/work-first"
}

# Generates a board and its states. Extra arguments go to the generator.
prepare_night1=1
prepare() { # name size [generator args...]
  local name=$1 bsize=$2 dir="$scratch/$1" log
  shift 2
  local gen_args=(--size "$bsize" --seed "$seed" "$@")
  say "[$name] generating: ${gen_args[*]}"
  generate "$dir" "${gen_args[@]}"
  say_lines <"$dir/boardgen.out"
  restore "$dir" first
  run_program "$dir"
  cp -a "${files_of[$dir]}" "$dir/saved/files-nothing"
  cp -a "$dir/work" "$dir/saved/work-nothing"
  make_plan "$dir" first
  # The nothing-new state's plan: its input, and what a night from it changes.
  restore "$dir" nothing
  run_program "$dir"
  make_plan "$dir" nothing
  if [ "$prepare_night1" = 0 ]; then
    say "[$name] $(du -sm "$dir/board" | cut -f1) MB"
    return
  fi
  "$boardgen" "${gen_args[@]}" --out "$dir/board" --append-percent 1 >/dev/null
  for log in "${home_of[$dir]}"/udlog[0-9].txt; do
    tail -c +$(($(cat "$dir/saved/size-$(basename "$log")") + 1)) "$log" >"$dir/saved/tails/$(basename "$log")"
  done
  logs_state[$dir]=night1
  cp -a "$dir/saved/files-nothing" "$dir/saved/files-night1"
  cp -a "$dir/saved/work-nothing" "$dir/saved/work-night1"
  restore "$dir" night1
  run_program "$dir"
  make_plan "$dir" night1
  say "[$name] $(du -sm "$dir/board" | cut -f1) MB; plans: first $(grep -c '^write' "$dir/saved/plan-first") files changed," \
    "nothing-new $(grep -c '^write' "$dir/saved/plan-nothing" || true), 1% night $(grep -c '^write' "$dir/saved/plan-night1")"
}

# Interleaved pairs: warm-up pair, then `repeat` pairs, A B then B A. Each
# side is "board-dir state kind [args]", kind program|cat|floor|pipe|terminal.
declare -A result_a=() result_b=() result_r=() result_label=()
figure_order=()
run_side() { # board-dir state kind [args...]
  local dir=$1 state=$2 kind=$3
  shift 3
  restore "$dir" "$state"
  case "$kind" in
    program) run_program "$dir" "$@" ;;
    cat) run_cat "$dir" "$state" ;;
    floor) run_floor "$dir" "$state" ;;
    pipe | terminal) run_script "$dir" "$kind" ;;
  esac
}
pair() { # key label "side A" "side B"
  local key=$1 label=$2 a b i as=() bs=() rs=()
  read -r -a a <<<"$3"
  read -r -a b <<<"$4"
  say "[$key] $label: $((repeat + 1)) pairs"
  for ((i = 0; i <= repeat; i++)); do
    local ua ub
    if ((i % 2 == 0)); then
      run_side "${a[@]}"; ua=$last_us
      run_side "${b[@]}"; ub=$last_us
    else
      run_side "${b[@]}"; ub=$last_us
      run_side "${a[@]}"; ua=$last_us
    fi
    ((i > 0)) || continue
    as+=("$ua") bs+=("$ub") rs+=("$(ratio "$ua" "$ub" 3)")
  done
  result_a[$key]=$(median "${as[@]}")
  result_b[$key]=$(median "${bs[@]}")
  result_r[$key]="$(median "${rs[@]}") ($(printf '%s\n' "${rs[@]}" | sort -g | head -n 1)-$(printf '%s\n' "${rs[@]}" | sort -g | tail -n 1))"
  result_label[$key]=$label
  figure_order+=("$key")
}

every_slot=$(seq 1 200)

# --- measurements ---------------------------------------------------------
T="$scratch/table-$size"
if wants nightly || wants first || wants night1 || wants terminal; then prepare "table-$size" "$size"; fi
H="$scratch/huge"
if wants huge-first || wants huge-nightly; then
  prepare_night1=0 # no figure of a 1% night at huge
  prepare huge huge
  prepare_night1=1
  wants huge-first && pair huge-first "huge, first run / its I/O floor" "$H first program" "$H first floor"
  wants huge-nightly && pair huge-nightly "huge, a night with nothing new / cat of the whole input" "$H nothing program" "$H nothing cat"
fi
wants nightly && pair nightly "$size, a night with nothing new / cat of the whole input" "$T nothing program" "$T nothing cat"
if wants folders; then
  prepare folders-exact folders
  prepare folders-lower folders --host-spelling lower-folders
  pair folders "folders, a night with nothing new: lower-case host folders / exact spellings" \
    "$scratch/folders-lower nothing program" "$scratch/folders-exact nothing program"
  pair folders-cat "folders, lower-case host folders: a night with nothing new / cat" \
    "$scratch/folders-lower nothing program" "$scratch/folders-lower nothing cat"
fi
wants first && pair first "$size, first run / its I/O floor" "$T first program" "$T first floor"
wants night1 && pair night1 "$size, a night with 1% new lines / its I/O floor" "$T night1 program" "$T night1 floor"
if wants terminal; then
  pair terminal-first "$size, first run, stdout a terminal / piped (fsync a no-op)" "$T first terminal" "$T first pipe"
  pair terminal-night1 "$size, a night with 1% new lines, stdout a terminal / piped (fsync a no-op)" \
    "$T night1 terminal" "$T night1 pipe"
fi
if wants history; then
  prepare_night1=0 # only its nights with nothing new are timed
  prepare "history1-$history_size" "$history_size"
  prepare "history10-$history_size" "$history_size" --history 10
  prepare_night1=1
  pair history "$history_size, a night with nothing new: ten times the history / one-fold" \
    "$scratch/history10-$history_size nothing program" "$scratch/history1-$history_size nothing program"
  pair history-cat "$history_size, ten times the history: a night with nothing new / cat" \
    "$scratch/history10-$history_size nothing program" "$scratch/history10-$history_size nothing cat"
fi

# The huge board of the growth series and huge-memory is the one of
# huge-first and huge-nightly where that was made: it is 2.3 GB.
growth_dir() { # size
  if [ "$1" = huge ] && [ -n "${home_of[$scratch/huge]:-}" ]; then echo "$scratch/huge"; else echo "$scratch/growth-$1"; fi
}
declare -A growth_us=() memory_kib=() memory_us=()
memory_sizes=()
wants memory && memory_sizes+=("$memory_size")
wants huge-memory && memory_sizes+=(huge)
if wants growth && [ "$huge" = 1 ]; then growth_sizes+=(huge); fi
if wants growth || [ ${#memory_sizes[@]} -gt 0 ]; then
  gsizes=()
  wants growth && gsizes=("${growth_sizes[@]}")
  for g in "${memory_sizes[@]}"; do [[ " ${gsizes[*]} " == *" $g "* ]] || gsizes+=("$g"); done
  for g in "${gsizes[@]}"; do
    dir=$(growth_dir "$g")
    [ -z "${home_of[$dir]:-}" ] || continue
    say "[growth-$g] generating"
    generate "$dir" --size "$g" --seed "$seed"
  done
fi
if wants growth; then
  # The counting half: a first run with every slot left alone counts the
  # logs and writes the store, the markers and the bulletin, no listing.
  # The sizes take turns, so that a drift of the machine reaches all alike.
  say "[growth] $((repeat + 1)) rounds of ${growth_sizes[*]}"
  declare -A gtimes=()
  for ((i = 0; i <= repeat; i++)); do
    for g in "${growth_sizes[@]}"; do
      dir=$(growth_dir "$g")
      restore "$dir" first
      # shellcheck disable=SC2086
      run_program "$dir" $every_slot
      ((i == 0)) || gtimes[$g]+="$last_us "
    done
  done
  # shellcheck disable=SC2086 # the list of times, split on purpose
  for g in "${growth_sizes[@]}"; do growth_us[$g]=$(median ${gtimes[$g]}); done
fi
# Peak resident memory: `repeat` rounds of a first run and then a night
# with nothing new from what it left, after one round not counted.
for g in "${memory_sizes[@]}"; do
  dir=$(growth_dir "$g")
  say "[memory] $g: $((repeat + 1)) rounds of a first run, then a night with nothing new"
  first_kib=() nothing_kib=() first_us=() nothing_us=()
  for ((i = 0; i <= repeat; i++)); do
    restore "$dir" first
    run_program "$dir"
    ((i == 0)) || first_kib+=("$last_kib") first_us+=("$last_us")
    sync
    run_program "$dir"
    ((i == 0)) || nothing_kib+=("$last_kib") nothing_us+=("$last_us")
  done
  memory_kib[$g-first]=${first_kib[*]} memory_kib[$g-nothing]=${nothing_kib[*]}
  memory_us[$g-first]=$(median "${first_us[@]}") memory_us[$g-nothing]=$(median "${nothing_us[@]}")
done

# --- report ---------------------------------------------------------------
report_header "I/O-floor benchmark" "$bin/downtallywarden"
echo "scratch:  $scratch_parent ($fs_type, $(df -P "$scratch_parent" | awk 'NR == 2 { print $1 }'), mounted $(findmnt -n -o OPTIONS -T "$scratch_parent" 2>/dev/null || echo '?'))"
echo "seed $seed; median of $repeat interleaved pairs (after one not counted); ratio: median of the pairs' ratios (lowest-highest)"
echo
printf '%-16s %9s %9s  %-20s %s\n' figure a_s b_s 'a/b' 'what'
for key in "${figure_order[@]}"; do
  printf '%-16s %9s %9s  %-20s %s\n' "$key" "$(seconds "${result_a[$key]}")" "$(seconds "${result_b[$key]}")" \
    "${result_r[$key]}" "${result_label[$key]}"
done
if wants growth; then
  echo
  echo "the counting half (a first run, every slot left alone), median of $repeat rounds:"
  printf '%-8s %9s %9s %8s %8s\n' size input_MB median_s growth input_x
  previous="" previous_mb=""
  for g in "${growth_sizes[@]}"; do
    dir=$(growth_dir "$g")
    mb=$(cat "${home_of[$dir]}"/udlog[0-9].txt | wc -c | awk '{ printf "%.1f", $1 / 1e6 }')
    if [ -z "$previous" ]; then
      printf '%-8s %9s %9s %8s %8s\n' "$g" "$mb" "$(seconds "${growth_us[$g]}")" - -
    else
      printf '%-8s %9s %9s %8s %8s\n' "$g" "$mb" "$(seconds "${growth_us[$g]}")" \
        "$(ratio "${growth_us[$g]}" "${growth_us[$previous]}" 3)" "$(ratio "$mb" "$previous_mb" 1)"
    fi
    previous=$g previous_mb=$mb
  done
fi
# The median of a list of KiB in MiB, with the lowest and highest.
mib_range() {
  local sorted
  read -r -a sorted <<<"$(printf '%s\n' "$@" | sort -n | tr '\n' ' ')"
  echo "$(mib "$(median "$@")") MiB ($(mib "${sorted[0]}")-$(mib "${sorted[-1]}"))"
}
for g in "${memory_sizes[@]}"; do
  echo
  # shellcheck disable=SC2086 # the lists of KiB, split on purpose
  echo "peak resident memory at $g, median of $repeat rounds (lowest-highest): first run" \
    "$(mib_range ${memory_kib[$g-first]}) in $(seconds "${memory_us[$g-first]}") s," \
    "a night with nothing new $(mib_range ${memory_kib[$g-nothing]}) in $(seconds "${memory_us[$g-nothing]}") s"
done
