#!/usr/bin/env bash
# Crash images: power cuts at random moments of a real run on a real ext4,
# to show that what the run makes durable, and in what order, survives the
# loss of everything it has not: no count lost or doubled, no listing or
# bulletin torn, whatever the page cache held when the power went.
#
# The kill trials keep the page cache: a killed process's writes still reach
# the disk. Here the disk is an ext4 in an image file on a loop device, and
# the state of a trial is that image as the disk held it at one instant:
#   - the loop device runs with direct I/O (losetup --direct-io=on), so a
#     block the ext4 has written out is in the image file when the write
#     completes, and nothing sits in a cache between the two; the ext4's own
#     dirty pages and its uncommitted journal are not in the image until the
#     kernel writes them out, and a cut loses them;
#   - the image file lives on a btrfs (made in a file, on a second loop
#     device) and is copied with `cp --reflink=always`: the clone takes the
#     file's lock, waits for the writes in flight, and shares the extents as
#     they are in that instant. A copy that reads the image over some time
#     while the kernel still writes would mix blocks of different moments, a
#     state no disk was ever in; the clone cannot. The writes the loop device
#     has taken but not yet done are the ones a cut finds in flight: a
#     write-through disk losing what it had not yet been sent.
# A device-mapper suspend would also stop the writes for a copy, but without
# --nolockfs it first freezes the ext4, which writes its dirty pages out (the
# opposite of a cut), and with it the kernel's writes wait for the copy's
# whole length; the clone holds nothing up. The btrfs below is never cut, so
# its own flushes do not matter: its file lives on a tmpfs where there is one.
# The ext4 is mounted with noauto_da_alloc (--mount-options), so that its
# flush of a file renamed over another cannot hide a flush the run leaves out.
# Left alone, the ext4 commits its journal every 5 s and writes dirty pages
# back after 30 s, so that what reaches the disk during a run is mostly what
# the run flushes itself. With --neighbour another program appends to a file
# of its own on the same file system and flushes it every few milliseconds,
# as a node writing its log on the board's disk does: each of its flushes
# commits the ext4's journal, the run's creates, renames and new sizes with
# it, at moments the run does not choose; a listing renamed before its data
# is flushed would then come back empty.
# What this does not model is a drive's own cache reordering or dropping
# writes it has acknowledged; the fake platform's power-cut model drops any
# data no flush made durable.
#
# It builds a synthetic board (bench/boardgen), as a first run finds it or
# counted once and given about 1% new log lines (a night): the pristine
# board, on which one uninterrupted run is the reference. The pristine board
# is put on a fresh ext4 image once; then, per trial, on a clone of it:
#   1. the program is started and frozen (SIGSTOP) after a random delay,
#      uniform over an uninterrupted run's duration on this ext4 (the median
#      of five, plus 10%, so that some freezes come after the end), and the
#      image is cloned at once: the cut (every tenth trial, --aim, waits for
#      TOPDOWNS.NEW to appear instead and cuts within 0.8 ms of it, since
#      the bulletin is written in the last millisecond or two of a run);
#   2. the frozen process's own view (the page cache) is noted, as a kill
#      would leave it, then it is killed and its ext4 unmounted;
#   3. the clone is mounted (the ext4 replays its journal), and every listing
#      and TOPDOWNS.ASC must be there and be exactly its old or its new
#      content; unmounted, e2fsck must find its file system clean;
#   4. a recovery run there must end normally and leave every file of the
#      board byte for byte as the reference has it: DW-FILE.DAT, DW-LAST.DAT,
#      listings, bulletin, logs, and nothing more (no DW-FILE.JNL, no .NEW
#      file).
# A damaged trial keeps its board after the recovery run, the image as the
# cut left it (cut.img) and the run's stderr, and makes the script exit 1.
#
# Where the freezes landed is given twice, by phase as the kill trials read
# it from the board: as the process had written it, and as the image held it
# after the cut; and by the system call the process was in or had just left.
# Needs root, loop devices, btrfs and e2fsprogs; where a loop device or the
# btrfs cannot be made it says so in one line and exits 0. Not a CI test:
# 100 trials take a minute or two.
#
#   tests/crash/crash_images.sh                  # 100 nightly cuts, release build
#   tests/crash/crash_images.sh --first --trials 200 --seed 7
#   tests/crash/crash_images.sh --trials 3       # a smoke run
set -euo pipefail
export LC_ALL=C

usage() {
  cat <<'EOF'
Usage: tests/crash/crash_images.sh [options]

  --trials N          power cuts (default 100, at most 100000)
  --seed N            seed of the board and of the cut delays (default 1)
  --size S            board size of bench/boardgen: small, medium, large (default small)
  --append-percent P  new log lines of the nightly run, in percent (default 1)
  --aim N             every Nth trial waits for TOPDOWNS.NEW to appear and cuts
                      within 0.8 ms of it (default 10; 0: never)
  --first             cut the board's first run instead: no store, no markers, no
                      bulletin yet, every log counted whole, every listing annotated
  --neighbour         another program flushes a file of its own on the ext4 every
                      0 to 4 ms during the runs (see below)
  --mount-options O   mount options of the ext4 (default noauto_da_alloc)
  --images DIR        where the btrfs holding the ext4 images is made (default
                      /dev/shm where it is a tmpfs, else the scratch directory)
EOF
  release_program_usage trial
}

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
# shellcheck source=SCRIPTDIR/../support/board_scripts.sh
. "$repo/tests/support/board_scripts.sh" crash_images 2
trials=100
cut_run=nightly
aim=10
neighbour=0
mount_options=noauto_da_alloc
images_parent=""

while [ $# -gt 0 ]; do
  case "$1" in
    --trials) trials=${2:?--trials wants a number}; shift 2 ;;
    --aim) aim=${2:?--aim wants a number}; shift 2 ;;
    --first) cut_run=first; shift ;;
    --neighbour) neighbour=1; shift ;;
    --mount-options) mount_options=${2:?--mount-options wants options}; shift 2 ;;
    --images) images_parent=${2:?--images wants a directory}; shift 2 ;;
    *) board_option "$@"; shift "$taken" ;;
  esac
done

check_count --trials "$trials"
check_number --seed "$seed"
check_number --aim "$aim"

skipped() { say "skipped: $*"; exit 0; }

# --- loop devices and mounts, taken down on the way out ---------------------
# `held` lists them in the order they were made, "loop DEVICE" or "mount
# DIRECTORY", for the way out to undo them the other way round: an ext4's
# mount, its loop device, then the btrfs that holds its image.
held=()
pid=""
neighbour_pid=""

# Takes an entry out of `held` once it is undone.
drop() { # entry
  local rest=() entry
  for entry in "${held[@]}"; do [ "$entry" = "$1" ] || rest+=("$entry"); done
  held=("${rest[@]}")
}

attach() { # image [losetup option...]: the device in $device
  local image=$1
  shift
  device=$(losetup --find --show "$@" "$image") || die "cannot attach $image to a loop device"
  held+=("loop $device")
}
detach() { # device
  losetup --detach "$1"
  drop "loop $1"
}
mount_at() { # device directory [mount option...]
  local device=$1 directory=$2
  shift 2
  mkdir -p "$directory"
  mount "$@" "$device" "$directory" || die "cannot mount $device at $directory"
  held+=("mount $directory")
}
unmount() { # directory
  umount "$1"
  drop "mount $1"
}

# The neighbour, a loop that appends a line to its file and flushes it, until
# $scratch/neighbour.stop appears; `flushes` counts its lines.
flushes=0
start_neighbour() {
  [ "$neighbour" = 1 ] || return 0
  rm -f "$scratch/neighbour.stop" "$live/neighbour.log"
  (
    exec 3>>"$live/neighbour.log"
    while [ ! -e "$scratch/neighbour.stop" ]; do
      echo "$EPOCHREALTIME" >&3
      sync "$live/neighbour.log"
      pause_us $((RANDOM % 4000))
    done
  ) &
  neighbour_pid=$!
}
stop_neighbour() {
  [ -n "$neighbour_pid" ] || return 0
  touch "$scratch/neighbour.stop"
  wait "$neighbour_pid" || true
  neighbour_pid=""
  flushes=$((flushes + $(wc -l <"$live/neighbour.log")))
}

take_down() {
  local i
  stop_neighbour
  if [ -n "$pid" ]; then kill -KILL "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; fi
  for ((i = ${#held[@]} - 1; i >= 0; i--)); do
    case "${held[i]}" in
      mount\ *) umount "${held[i]#mount }" || umount --lazy "${held[i]#mount }" || true ;;
      loop\ *) losetup --detach "${held[i]#loop }" || true ;;
    esac
  done
}

# Before anything is built: whether this host makes loop devices at all.
[ "$(id -u)" = 0 ] || skipped "loop devices need root"
for tool in losetup mkfs.ext4 e2fsck dumpe2fs mkfs.btrfs; do
  command -v "$tool" >/dev/null || skipped "no $tool here (apt-get install util-linux e2fsprogs btrfs-progs)"
done
probe=$(mktemp -d "${scratch_parent%/}/dtw-crash-probe.XXXXXX")
truncate -s 4M "$probe/ext4.img"
mkdir "$probe/mount"
mkfs.ext4 -q "$probe/ext4.img" >/dev/null 2>&1 || { rm -rf "$probe"; die "mkfs.ext4 cannot make a file system in a file"; }
if ! probe_device=$(losetup --find --show "$probe/ext4.img" 2>/dev/null); then
  rm -rf "$probe"
  skipped "no loop device can be made here"
fi
probe_mounted=0
! mount "$probe_device" "$probe/mount" 2>/dev/null || { probe_mounted=1; umount "$probe/mount"; }
losetup --detach "$probe_device"
rm -rf "$probe"
[ "$probe_mounted" = 1 ] || skipped "a file system on a loop device cannot be mounted here"

# --- the pristine board and the reference ----------------------------------
prepare_trials dtw-crash "$cut_run"
trap 'take_down; remove_scratch' EXIT
trap 'exit 130' INT TERM HUP
list_whole_files
say "reference: $new_markers nodes with new lines, $rewritten of $listings listings rewritten"

# The btrfs that holds the ext4 images.
if [ -z "$images_parent" ]; then
  images_parent=$scratch
  [ "$(stat -f -c %T /dev/shm 2>/dev/null)" != tmpfs ] || images_parent=/dev/shm
fi
images_file=$(mktemp "${images_parent%/}/dtw-crash-btrfs.XXXXXX")
# shellcheck disable=SC2064 # the file's name now, not at exit
trap "take_down; rm -f '$images_file'; remove_scratch" EXIT
board_kib=$(du -sk "$pristine" | cut -f1)
ext4_mib=$((board_kib * 4 / 1024 + 64))
truncate -s "$((ext4_mib * 4 + 512))M" "$images_file"
mkfs.btrfs -q "$images_file" >>"$build_log" 2>&1 || die "mkfs.btrfs failed (see $build_log)"
attach "$images_file"
images="$scratch/images"
mkdir -p "$images"
mount -t btrfs "$device" "$images" 2>>"$build_log" || skipped "no btrfs can be mounted here"
held+=("mount $images")

# The pristine board on a fresh ext4, its inode tables and journal written
# in full now rather than by the kernel in the background during a trial.
template="$images/pristine.img"
truncate -s "${ext4_mib}M" "$template"
mkfs.ext4 -q -F -E lazy_itable_init=0,lazy_journal_init=0,nodiscard "$template" >>"$build_log" 2>&1 ||
  die "mkfs.ext4 failed (see $build_log)"
attach "$template"
mount_at "$device" "$scratch/live"
cp -a "$pristine" "$scratch/live/board"
unmount "$scratch/live"
detach "$device"
live="$scratch/live"
cut="$scratch/cut"

# The ext4 of a trial, a clone of the pristine one, mounted at $live.
mount_live() {
  cp --reflink=always "$template" "$images/live.img"
  attach "$images/live.img" --direct-io=on
  live_device=$device
  [ "$(cat "/sys/block/${live_device#/dev/}/loop/dio" 2>/dev/null)" = 1 ] ||
    die "the loop device does not take direct I/O on this btrfs"
  mount_at "$live_device" "$live" -o "$mount_options"
}
unmount_live() {
  unmount "$live"
  detach "$live_device"
  rm -f "$images/live.img"
}

# Uninterrupted runs on the ext4: each must leave the reference, and the
# median time of the last five, a little more, is the span the cuts are
# spread over (the first is slow while the caches below are cold).
durations=()
for i in 1 2 3 4 5 6; do
  mount_live
  board="$live/board"
  start_neighbour
  start=$(now_us)
  code=$(run_on_board "$board")
  [ "$i" = 1 ] || durations+=($(($(now_us) - start)))
  stop_neighbour
  [ "$code" = 0 ] || die "an uninterrupted run on the ext4 ended with $code: $(tail -n 1 "$board.stderr")"
  damage=""
  check_against_reference
  [ -z "$damage" ] || die "an uninterrupted run on the ext4 differs from the reference: $damage"
  unmount_live
done
span_us=$(($(printf '%s\n' "${durations[@]}" | sort -n | sed -n 3p) * 11 / 10))
flushes=0
say "uninterrupted runs on the ext4 took ${durations[*]} us; cuts within $span_us us"

# --- the trials ------------------------------------------------------------

# The system call a stopped process was in, or had just left when the stop
# took it (its number stays until the next one). The names are those of
# x86-64; elsewhere the numbers.
syscall_name() { # number
  if [ "$(uname -m)" != x86_64 ]; then echo "syscall $1"; return; fi
  case "$1" in
    -1) echo "user code" ;;
    0) echo read ;; 1) echo write ;; 3) echo close ;; 5) echo fstat ;; 8) echo lseek ;;
    9) echo mmap ;; 11) echo munmap ;; 12) echo brk ;; 17) echo pread64 ;; 18) echo pwrite64 ;;
    59) echo execve ;; 72) echo fcntl ;; 74) echo fsync ;; 75) echo fdatasync ;;
    82) echo rename ;; 87) echo unlink ;; 89) echo readlink ;; 217) echo getdents64 ;;
    231) echo exit_group ;; 257) echo openat ;; 262) echo newfstatat ;; 263) echo unlinkat ;;
    264) echo renameat ;; 306) echo syncfs ;; 316) echo renameat2 ;; 332) echo statx ;;
    *) echo "syscall $1" ;;
  esac
}

# Waits until the process has stopped or ended (a stop waits for the system
# call in progress, a flush say, to return); echoes T or Z.
wait_stopped() { # pid
  local stat state give_up=$(($(now_us) + 10000000))
  while :; do
    stat=$(cat "/proc/$1/stat" 2>/dev/null) || { echo Z; return; }
    state=${stat##*) }
    state=${state%% *}
    case "$state" in T | t) echo T; return ;; Z | X) echo Z; return ;; esac
    [ "$(now_us)" -lt "$give_up" ] || die "the frozen run $1 did not stop (state $state)"
  done
}

add_damage() { [ -z "$1" ] || damage+="$1"$'\n'; }

declare -A process_phases image_phases syscalls
declare -A aimed_phases
for name in "${phase_names[@]}"; do process_phases[$name]=0 image_phases[$name]=0 aimed_phases[$name]=0; done
aimed=0
behind=0
replayed=0
completed_commits=0
dropped_commits=0
kept=()
started=$(now_us)
for ((trial = 1; trial <= trials; trial++)); do
  mount_live
  rm -f "$scratch/live.stderr"
  draw_delay

  start_neighbour
  start_on_board "$live/board" "$scratch/live.stderr"
  pid=$!
  aiming=0
  if [ "$aim" -gt 0 ] && ((trial % aim == 0)); then
    aiming=1
    aimed=$((aimed + 1))
    pause_at_bulletin "$live/board"
  else
    pause_us "$delay_us"
  fi
  kill -STOP "$pid" 2>/dev/null || true
  cp --reflink=always "$images/live.img" "$images/cut.img"
  stop_neighbour

  # The process's view, as a kill would leave it.
  damage=""
  if [ "$(wait_stopped "$pid")" = T ]; then
    read -r number _ <"/proc/$pid/syscall" || number=-1
    syscall=$(syscall_name "$number")
    add_damage "$(check_whole "$live/board" | sed 's/$/ as the frozen run left it/')"
    process_phase=$(phase_of "$live/board")
    kill -KILL "$pid"
  else
    syscall="ended before the stop"
    check_whole "$live/board" >/dev/null
    process_phase=finished
  fi
  status=0
  wait "$pid" 2>/dev/null || status=$?
  pid=""
neighbour_pid=""
  [ "$process_phase" != finished ] || [ "$status" = 0 ] ||
    damage+="the run ended with $status before the stop: $(tail -n 1 "$scratch/live.stderr")"$'\n'
  syscalls[$syscall]=$((${syscalls[$syscall]:-0} + 1))
  process_phases[$process_phase]=$((process_phases[$process_phase] + 1))
  [ "$aiming" = 0 ] || aimed_phases[$process_phase]=$((aimed_phases[$process_phase] + 1))
  cp "$live/board.left.sum" "$scratch/process.sum"
  unmount_live

  # The disk as the cut left it.
  cp --reflink=always "$images/cut.img" "$images/cut-as-taken.img"
  attach "$images/cut.img"
  cut_device=$device
  # A journal that starts anywhere but 0 holds transactions the mount replays.
  [ "$(dumpe2fs -h "$cut_device" 2>/dev/null | awk '/^Journal start:/ { print $3 }')" = 0 ] ||
    replayed=$((replayed + 1))
  mount_at "$cut_device" "$cut" -o "$mount_options"
  board="$cut/board"
  add_damage "$(check_whole "$board")"
  image_phase=$(phase_of "$board")
  ! cmp -s "$board.left.sum" "$scratch/reference.sum" || image_phase=finished
  image_phases[$image_phase]=$((image_phases[$image_phase] + 1))
  cmp -s "$board.left.sum" "$scratch/process.sum" || behind=$((behind + 1))
  unmount "$cut"
  e2fsck -fn "$cut_device" >"$scratch/e2fsck.out" 2>&1 ||
    damage+="e2fsck found the file system of the cut inconsistent: $(tail -n 1 "$scratch/e2fsck.out")"$'\n'

  # The recovery run.
  mount_at "$cut_device" "$cut" -o "$mount_options"
  code=$(run_on_board "$board")
  [ "$code" = 0 ] || damage+="the recovery run ended with $code: $(tail -n 1 "$board.stderr")"$'\n'
  ! grep -q 'completed the commit' "$board.stderr" || completed_commits=$((completed_commits + 1))
  ! grep -q 'dropped a commit' "$board.stderr" || dropped_commits=$((dropped_commits + 1))
  check_against_reference
  [ ! -e "$board/drive-c/BBS/DW-FILE.JNL" ] || damage+="DW-FILE.JNL remains"$'\n'

  if [ -n "$damage" ]; then
    keep_damaged "$trial" \
      "trial $trial: cut after $delay_us us$([ "$aiming" = 0 ] || echo ' from TOPDOWNS.NEW'), the run in $process_phase ($syscall), the image in $image_phase"
    cp --sparse=always "$images/cut-as-taken.img" "$kept_dir/cut.img"
    mv "$board.stderr" "$kept_dir/stderr"
    cp "$scratch/live.stderr" "$kept_dir/stderr-cut-run"
    say_damage "trial $trial damaged (cut after $delay_us us, the run in $process_phase, the image in $image_phase)"
  fi
  unmount "$cut"
  detach "$cut_device"
  rm -f "$images/cut.img" "$images/cut-as-taken.img"
  say_progress "$trial" trials
done
elapsed_us=$(($(now_us) - started))

neighbour_said=""
[ "$neighbour" = 0 ] || neighbour_said=", a neighbour's flushes ($((flushes / trials)) a trial)"
print_count trials "$trials" \
  "$cut_run runs, cuts spread over ${span_us} us, ext4 -o $mount_options$neighbour_said"
echo "image behind the run: $behind (the cut lost writes the frozen run had made)"
echo "journal replayed:    $replayed (the ext4 of the cut held transactions to replay)"
echo "recovery runs:       $completed_commits completed a commit, $dropped_commits dropped one cut short"
echo "the run's phase:     $(phase_split process_phases)"
echo "the image's phase:   $(phase_split image_phases | sed 's/finished before the stop/all of the run durable/')"
echo "aimed at bulletin:   $aimed trials, the run in: $(phase_split aimed_phases)"
echo "stopped in:          $(for name in "${!syscalls[@]}"; do echo "${syscalls[$name]} $name"; done |
  sort -rn | awk '{ n = $1; $1 = ""; printf "%s%s%s", (NR > 1 ? ", " : ""), substr($0, 2), " " n }')"
print_end
