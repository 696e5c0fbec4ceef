# shellcheck shell=bash
# shellcheck disable=SC2034,SC2154 # the scripts' variables, set and read on both sides
# The pieces shared by the scripts that drive the real program on boards
# made by bench/boardgen: tests/kill/kill_trials.sh,
# tests/crash/crash_images.sh, tests/overlap/overlap_pairs.sh,
# bench/run-bench.sh and bench/floor-bench.sh.
#
# Sourced once `repo` (the checkout) is set and usage() defined, with the
# script's name (its messages start with it) and the exit code of its die():
#   . "$repo/tests/support/board_scripts.sh" kill_trials 2
# The script parses its own options and hands the ones they all take to
# common_option.

board_script=$1
board_script_failure=$2

say() { echo "$board_script: $*" >&2; }
die() { say "$*"; exit "$board_script_failure"; }
# Other output (the generator's, a list of damage) among the messages.
say_lines() { sed "s/^/$board_script:   /" >&2; }

# --- options ----------------------------------------------------------------

seed=1
program=""
build=1
scratch_parent=${TMPDIR:-/var/tmp}
keep=0

# A word the command line got wrong: the usage's exit code, 2.
usage_error() { echo "$board_script.sh: $*" >&2; exit 2; }

# The options every script takes; anything else is refused with the usage.
# Sets `taken` to how many words it used.
common_option() {
  taken=1
  case "$1" in
    --seed) seed=${2:?--seed wants a number}; taken=2 ;;
    --program) program=${2:?--program wants a path}; taken=2 ;;
    --no-build) build=0 ;;
    --scratch) scratch_parent=${2:?--scratch wants a directory}; taken=2 ;;
    --keep) keep=1 ;;
    -h | --help) usage; exit 0 ;;
    *) echo "$board_script.sh: unknown option $1" >&2; usage >&2; exit 2 ;;
  esac
}

# Whole numbers of the tests' options; the count of trials or pairs is
# from 1 to 100000.
check_number() { [[ "$2" =~ ^[0-9]+$ ]] || die "$1 wants a number"; } # option value
check_count() { # option value
  [[ "$2" =~ ^[0-9]+$ ]] && [ "$2" -ge 1 ] && [ "$2" -le 100000 ] || die "$1 wants a number from 1 to 100000"
}

# The usage's lines of the options common_option takes, for a script that
# runs the release program and keeps the scratch directory of a damaged board.
release_program_usage() { # what is damaged: trial, pair
  cat <<EOF
  --program PATH      the program (default: built here with the release preset)
  --no-build          do not build; use build/release/downtallywarden
  --scratch DIR       where the scratch directory is made (default: \$TMPDIR or /var/tmp)
  --keep              keep the scratch directory even when no $1 was damaged
  -h, --help          this text
EOF
}

# How many times a benchmark repeats each measurement: at least once.
check_repeat() {
  case "$repeat" in '' | *[!0-9]* | 0) usage_error "--repeat wants a number >= 1" ;; esac
}

# --- the scratch directory --------------------------------------------------

# A script that finds damage counts it in `damaged`: its scratch directory stays.
damaged=0
remove_scratch() {
  if [ "$keep" = 1 ] || [ "$damaged" -gt 0 ]; then say "scratch kept in $scratch"; else rm -rf "$scratch"; fi
}

# Makes $scratch, an absolute path since the runs change directory, and
# removes it on the way out.
make_scratch() { # prefix
  scratch=$(mktemp -d "$scratch_parent/$1.XXXXXX")
  scratch=$(cd "$scratch" && pwd)
  build_log="$scratch/build.log"
  trap remove_scratch EXIT
}

# --- building ---------------------------------------------------------------

absolute() { echo "$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"; }

# Parallel jobs of a build: the preset's own unless a script sets, say, (-j 8).
build_jobs=()

build_preset() { # preset [target...]: configured once, then built; output to $build_log
  local preset=$1 targets=()
  shift
  [ $# = 0 ] || targets=(--target "$@")
  { [ -f "$repo/build/$preset/CMakeCache.txt" ] || (cd "$repo" && cmake --preset "$preset") >>"$build_log" 2>&1; } &&
    (cd "$repo" && cmake --build --preset "$preset" "${targets[@]}" "${build_jobs[@]}") >>"$build_log" 2>&1
}

build_failed() { cat "$build_log" >&2; die "$*"; }

build_release() { build_preset release || build_failed "release build failed"; }

# The program of --program, or the release preset's (built unless --no-build).
release_program() {
  if [ -z "$program" ]; then
    [ "$build" = 0 ] || build_release
    program="$repo/build/release/downtallywarden"
  fi
  [ -x "$program" ] || die "no program at $program (build the release preset, or give --program)"
  program=$(absolute "$program")
}

# The board generator as $boardgen, compiled into the scratch directory. It
# writes CONFER.CFG through the program's own codec, so it is compiled with it.
compile_boardgen() {
  boardgen="$scratch/dtw_boardgen"
  "${CXX:-c++}" -std=c++20 -O2 -I "$repo" -o "$boardgen" "$repo/bench/boardgen/boardgen.cpp" \
    "$repo/formats/confer_cfg.cpp" >>"$build_log" 2>&1 || build_failed "cannot compile the board generator"
}

# $nosync, an LD_PRELOAD that makes fsync and fdatasync no-ops.
compile_nosync() {
  nosync="$scratch/nosync.so"
  "${CXX:-c++}" -shared -fPIC -O2 -o "$nosync" "$repo/bench/nosync/nosync.cpp" >>"$build_log" 2>&1 ||
    build_failed "cannot compile bench/nosync/nosync.cpp"
}

# --- timing -----------------------------------------------------------------

now_us() { local t=$EPOCHREALTIME; echo $((10#${t/./})); }

# Runs a command and sets last_us to how long it took; returns its status.
timed() {
  local start end rc=0
  start=$(now_us)
  "$@" || rc=$?
  end=$(now_us)
  last_us=$((end - start))
  return "$rc"
}

# Waits without starting a process (a sleep(1) would cost a fork and exec).
pause_us() {
  local us=$1
  [ "$us" -gt 0 ] || return 0
  [ -n "${pause_fd:-}" ] || exec {pause_fd}<> <(:)
  read -r -t "$((us / 1000000)).$(printf '%06d' $((us % 1000000)))" -u "$pause_fd" || true
}

# Median; an even count takes the mean of the middle two, whole when they are.
median() {
  printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END {
    if (NR % 2) { print v[(NR + 1) / 2]; exit }
    a = v[NR / 2]; b = v[NR / 2 + 1]
    if (a ~ /^[0-9]+$/ && b ~ /^[0-9]+$/) printf "%.0f\n", (a + b) / 2; else print (a + b) / 2 }'
}
seconds() { awk -v us="$1" 'BEGIN { printf "%.3f", us / 1e6 }'; }
ratio() { # a b [decimals, default 2]
  awk -v a="$1" -v b="$2" -v places="${3:-2}" 'BEGIN { if (b > 0) printf "%." places "f", a / b; else printf "-" }'
}
mib() { if [ -n "$1" ]; then awk -v kib="$1" 'BEGIN { printf "%.1f", kib / 1024 }'; else printf -- "-"; fi; }

# --- the benchmarks' runs ---------------------------------------------------
# A benchmark's board lives in $dir: board/drive-c (the live board), work
# (the program's current directory). The runs read `dir`, `work`,
# `program_env` (the board's environment) and `preload` (LD_PRELOAD=...
# while the flushes are switched off), the caller's own or its locals.

# Whether GNU time is there to measure peak resident memory; sets gnu_time.
gnu_time=0
find_gnu_time() {
  if [ -x /usr/bin/time ] && /usr/bin/time -o /dev/null -f %M true 2>/dev/null; then gnu_time=1; else return 1; fi
}

# Runs a command under GNU time when there is one; sets last_kib, read
# without starting a process since this is inside the timed span.
measured() {
  local rc=0 line
  last_kib=""
  if [ "$gnu_time" = 1 ]; then
    /usr/bin/time -o "$dir/time.out" -f %M "$@" || rc=$?
    while IFS= read -r line; do last_kib=$line; done <"$dir/time.out"
  else
    "$@" || rc=$?
  fi
  return "$rc"
}

# Times one run of the program in the board's work directory, stdout to
# /dev/null; arguments go to the program. Sets last_us and last_kib.
preload=()
# shellcheck disable=SC2120 # the arguments are optional
time_program() {
  local rc=0
  cd "$work" || exit
  timed measured env "${program_env[@]}" "${preload[@]}" "$program" "$@" >/dev/null 2>"$dir/stderr.out" || rc=$?
  cd "$scratch" || exit
  if [ "$rc" != 0 ]; then
    cat "$dir/stderr.out" >&2
    die "the program ended with exit code $rc in $work (--keep keeps it)"
  fi
}

# The terminal of the runs through script(1).
terminal_type=${TERM:-xterm}
[ "$terminal_type" != dumb ] || terminal_type=xterm

# Times the program through a pseudo terminal: stdout the terminal, or
# /dev/null inside the same wrapper, so that both pay for script(1) alike.
time_script() { # pipe | terminal
  local rc=0 command
  command="exec $(printf '%q ' env "${program_env[@]}" "${preload[@]}" "$program")"
  [ "$1" = terminal ] || command+=" >/dev/null"
  cd "$work" || exit
  SHELL=/bin/sh TERM=$terminal_type timed script -qec "$command" /dev/null </dev/null >/dev/null || rc=$?
  cd "$scratch" || exit
  [ "$rc" = 0 ] || die "the program ended with exit code $rc under script(1) in $work"
}

# The report's title line, the program (with the source it was built from
# when it is one of the built programs given) and the machine.
report_header() { # title built-program...
  local title=$1 built source=""
  shift
  for built in "$@"; do
    [ "$program" != "$built" ] || source=" (source $(git -C "$repo" describe --always --dirty 2>/dev/null || echo unknown))"
  done
  echo
  echo "downtallywarden $title, $(date -u '+%Y-%m-%d %H:%M UTC')"
  echo "program:  $program$source"
  echo "machine:  $(grep -m1 'model name' /proc/cpuinfo 2>/dev/null | sed 's/.*: //') x $(nproc), $(awk '/MemTotal/ { printf "%.0f GiB", $2 / 1048576 }' /proc/meminfo), $(uname -sr)"
}

# --- the tests' boards ------------------------------------------------------
# A board is a directory holding drive-c/; the program runs in its home
# C:\BBS, where it keeps its own files.

# The pristine board's options besides common_option's, with their defaults.
size=small
append_percent=1
board_option() {
  taken=2
  case "$1" in
    --size) size=${2:?--size wants small, medium or large} ;;
    --append-percent) append_percent=${2:?--append-percent wants a number} ;;
    *) common_option "$@" ;;
  esac
}

# Starts the program on a board in the background (its pid is $!), stderr
# appended to a file.
start_on_board() { # board stderr-file
  (cd "$1/drive-c/BBS" && BOARDROOT='C:\BBS' DOSDRIVE_C="$1/drive-c" exec "$program") >/dev/null 2>>"$2" &
}

# Runs the program on a board, stderr appended to <board>.stderr. Echoes
# the exit code.
run_on_board() { # board
  local code=0
  (cd "$1/drive-c/BBS" && BOARDROOT='C:\BBS' DOSDRIVE_C="$1/drive-c" exec "$program") \
    >/dev/null 2>>"$1.stderr" || code=$?
  echo "$code"
}

# Every file below a board: "<sha1>  ./<path>" lines, sorted by path.
manifest() { (cd "$1" && find . -type f -print0 | sort -z | xargs -0 sha1sum); }

# A delay uniform over span_us, as delay_us. Drawn in this shell: a
# subshell's RANDOM would not advance this one's.
draw_delay() { delay_us=$(((((RANDOM << 15) | RANDOM) * span_us) >> 30)); }

# The board in $scratch/pristine, from `size` and `seed`: as generated for
# a first run, or for a nightly run counted once and then given
# `append_percent` new log lines.
make_pristine() { # first | nightly
  local code
  pristine="$scratch/pristine"
  mkdir -p "$pristine"
  "$boardgen" --size "$size" --seed "$seed" --out "$pristine" >"$scratch/boardgen.out"
  if [ "$1" = nightly ]; then
    code=$(run_on_board "$pristine")
    [ "$code" = 0 ] || die "the first run on the generated board ended with $code"
    "$boardgen" --size "$size" --seed "$seed" --out "$pristine" --append-percent "$append_percent" \
      >>"$scratch/boardgen.out"
  fi
  say_lines <"$scratch/boardgen.out"
}

# The bulletin is written in the last millisecond or two of a run, where a
# stop at a uniform moment almost never lands: this waits for TOPDOWNS.NEW to
# appear on the board instead, then a random 0 to 0.8 ms (as delay_us). Busy
# waits, since the file lives for some 400 us and a read -t oversleeps by
# some 150 us; bounded by three spans, since a run that has ended stays a
# zombie until it is waited for.
pause_at_bulletin() { # board
  local new_bulletin="$1/drive-c/BBS/TOPDOWNS.NEW" give_up stop_at
  give_up=$((10#${EPOCHREALTIME/./} + 3 * span_us))
  while [ ! -e "$new_bulletin" ] && ((10#${EPOCHREALTIME/./} < give_up)); do :; done
  delay_us=$((RANDOM * 800 / 32768))
  stop_at=$((10#${EPOCHREALTIME/./} + delay_us))
  while ((10#${EPOCHREALTIME/./} < stop_at)); do :; done
}

# Uninterrupted runs from the pristine board: the first is the reference
# ($reference, its manifest $scratch/reference.sum), the others must agree
# with it, and the median time of the last five, a little more, is the span
# ($span_us) the kills or the second starts are spread over (the first runs
# on a board just written are slow). Their times are in `durations`.
time_uninterrupted() {
  local i board start code
  durations=()
  for i in 1 2 3 4 5 6; do
    board="$scratch/uninterrupted$i"
    cp -a "$pristine" "$board"
    sync
    start=$(now_us)
    code=$(run_on_board "$board")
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
}

# All a test does before its trials: the scratch directory, the program,
# the generator, the pristine board and the reference; the delays are
# drawn from the seed.
prepare_trials() { # scratch-prefix first|nightly
  make_scratch "$1"
  release_program
  compile_boardgen
  RANDOM=$seed
  say "program $program"
  make_pristine "$2"
  time_uninterrupted
}

# --- what a stopped run left ------------------------------------------------
# The trials that stop a run on a copy of the pristine board (a kill, a power
# cut) check what the stop left against the pristine board and the reference.

# The files a stop must leave whole, every listing and the bulletin, each
# with its old and its new sum ("-": there was none, as before a first run),
# in $scratch/whole.list; `listings` counts the listings and `rewritten`
# those the run changes, `new_markers` the nodes whose marker it moves.
list_whole_files() {
  local node
  manifest "$pristine" >"$scratch/pristine.sum"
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
}

# Checks the state a stop left: every listing and the bulletin whole. Echoes
# the damage, if any; the board's manifest is left in <board>.left.sum.
check_whole() { # board
  local board=$1
  manifest "$board" >"$board.left.sum"
  awk 'NR == FNR { now[$2] = $1; next }
       !($1 in now) { if ($2 != "-") print "missing " $1; next }
       now[$1] != $2 && now[$1] != $3 { print "partial " $1 }' \
    "$board.left.sum" "$scratch/whole.list"
}

# Where the stop landed, from what it left (after check_whole): DW-FILE.JNL
# present means during a node's commit; how many nodes' markers are new, how
# many listings are replaced, and whether TOPDOWNS.NEW or the new bulletin
# is there give the phase.
phase_of() { # board
  local board=$1 committed=0 replaced node
  if [ -e "$board/drive-c/BBS/DW-FILE.JNL" ]; then echo commit; return; fi
  for node in 0 1 2 3 4 5 6 7 8 9; do
    cmp -s -i $((node * 256)) -n 256 "$board/$marker_file" "$reference/$marker_file" 2>/dev/null &&
      ! cmp -s -i $((node * 256)) -n 256 "$board/$marker_file" "$pristine/$marker_file" 2>/dev/null &&
      committed=$((committed + 1))
  done
  replaced=$(awk 'NR == FNR { now[$2] = $1; next }
                  $1 ~ /\/DIR/ && $2 != $3 && now[$1] == $3' "$board.left.sum" "$scratch/whole.list" |
    wc -l)
  if [ "$committed" -lt "$new_markers" ]; then
    echo "counting"
  elif [ -e "$board/drive-c/BBS/TOPDOWNS.NEW" ]; then
    echo "bulletin_new"
  elif [ "$(grep -F ' ./drive-c/BBS/TOPDOWNS.ASC' "$board.left.sum" | cut -d' ' -f1)" = \
    "$(grep -F ' ./drive-c/BBS/TOPDOWNS.ASC' "$scratch/reference.sum" | cut -d' ' -f1)" ]; then
    echo "bulletin"
  elif [ "$replaced" -gt 0 ] || compgen -G "$board/drive-c/FILES/*/DIR*.NEW" >/dev/null; then
    echo "listings"
  else
    echo "between" # every node committed, no listing replaced yet
  fi
}

# One line of phases from an array of counts by phase name.
phase_split() {
  local -n counts=$1
  echo "counting ${counts[counting]} (+ in a commit ${counts[commit]}), between ${counts[between]}," \
    "listings ${counts[listings]}, bulletin $((${counts[bulletin_new]} + ${counts[bulletin]}))" \
    "(${counts[bulletin_new]} with TOPDOWNS.NEW left), finished before the stop ${counts[finished]}"
}
phase_names=(counting commit between listings bulletin_new bulletin finished)

# Adds to `damage` how $board, once its runs are over, differs from the
# reference, a line a file; its manifest is left in <board>.final.sum.
check_against_reference() {
  manifest "$board" >"$board.final.sum"
  cmp -s "$board.final.sum" "$scratch/reference.sum" && return
  damage+=$(awk 'NR == FNR { want[$2] = $1; next }
                 { seen[$2] = 1 }
                 !($2 in want) { print "left behind: " $2; next }
                 want[$2] != $1 { print "differs from the reference: " $2 }
                 END { for (path in want) if (!(path in seen)) print "missing: " path }' \
    "$scratch/reference.sum" "$board.final.sum")$'\n'
}

# Keeps a damaged $board as $kept_dir, $scratch/damaged-<n>, with what
# happened and its damage in a file `damage`; `kept` lists them all.
keep_damaged() { # n what-happened
  damaged=$((damaged + 1))
  kept_dir="$scratch/damaged-$1"
  mv "$board" "$kept_dir"
  printf '%s\n%s' "$2" "$damage" >"$kept_dir/damage"
  kept+=("$kept_dir")
}

# Says a damaged board's heading and the start of its damage.
say_damage() { # heading
  say "$1:"
  head -n 8 <<<"$damage" | say_lines
}

# Every fiftieth trial or pair, how far the test has come.
say_progress() { # n trials|pairs
  (($1 % 50)) || say "$1 $2, $damaged damaged"
}

# The figures' first lines: how many trials or pairs on what board, how
# many of them damaged.
print_count() { # trials|pairs count what-else
  printf '%-21s%s (seed %s, %s board, %s)\n' "$1:" "$2" "$seed" "$size" "$3"
  echo "damaged:             $damaged"
}

# The figures' last lines: the time the trials or pairs took
# ($elapsed_us), the kept directories (the first `most`, default all);
# fails when a board was damaged.
# shellcheck disable=SC2120 # the argument is optional
print_end() { # [most]
  local most=${1:-${#kept[@]}} dir
  echo "time:                $((elapsed_us / 1000000)).$(printf '%03d' $((elapsed_us % 1000000 / 1000))) s"
  for dir in "${kept[@]:0:most}"; do echo "kept: $dir"; done
  [ "$damaged" = 0 ]
}
