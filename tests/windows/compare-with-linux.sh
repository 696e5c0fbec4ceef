#!/usr/bin/env bash
# The Windows program under Wine and the Linux program, each on its own
# identical copy of the sample board: the first night as the README runs it
# (conference 3 left alone), then a second night with one more download in
# node 0's log, of a file only a kept listing holds, so that every listing
# stays as it is, then a third night with conference 1's listing made a
# symbolic link to a file in conference 2's listing folder (both write a
# DIR1.NEW there), conference 2's listing given a second hard link, and a
# download in each. The Windows run is given its drive folder in other
# letter case, as a sysop may type it there. After each night both boards must hold the same bytes in every
# file, the same links, and the same files touched, and both runs must have
# written the same screen dump, the same stderr and ended with the same exit
# code.
# Usage: compare-with-linux.sh LINUX_PROGRAM WINDOWS_PROGRAM MAKE_CONFER [SCRATCH_DIR]
set -euo pipefail

linux=$(realpath "$1")
windows=$(realpath "$2")
make_confer=$(realpath "$3")
scratch=${4:-$(mktemp -d)}
here=$(cd "$(dirname "$0")" && pwd)
examples=$here/../../examples
wine_drive=${DTW_WINE_DRIVE:-Z:}

mkdir -p "$scratch"
scratch=$(cd "$scratch" && pwd)
rm -rf "$scratch/linux" "$scratch/windows" "$scratch/out"
mkdir -p "$scratch/out"
for host in linux windows; do
  cp -R "$examples/board/." "$scratch/$host/"
  "$make_confer" "$scratch/$host/CONFER.txt" "$scratch/$host/drive-c/BBS/CONFER.CFG"
done

# The Linux path as the Windows program sees it under Wine.
windowsPath() {
  printf '%s%s' "$wine_drive" "$(printf '%s' "$1" | tr '/' '\\')"
}

night() {
  local name=$1
  shift
  (cd "$scratch/linux/drive-c/BBS" &&
    BOARDROOT='C:\BBS' DOSDRIVE_C="$scratch/linux/drive-c" \
      "$linux" "$@" >"$scratch/out/$name.linux.stdout" 2>"$scratch/out/$name.linux.stderr"
    echo $? >"$scratch/out/$name.linux.exit") || true
  (cd "$scratch/windows/drive-c/BBS" &&
    BOARDROOT='C:\BBS' DOSDRIVE_C="$(windowsPath "$scratch/windows/DRIVE-C")" \
      "$here/wine-run.sh" "$windows" "$@" >"$scratch/out/$name.windows.stdout" \
      2>"$scratch/out/$name.windows.stderr"
    echo $? >"$scratch/out/$name.windows.exit") || true
}

passed=0
failed=0
check() {
  local what=$1 left=$2 right=$3
  if diff -r "$left" "$right" >"$scratch/out/diff" 2>&1; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "DIFFERENT: $what" >&2
    head -20 "$scratch/out/diff" >&2
  fi
}
# What a night leaves that diff -r does not see: which files it wrote (their
# time), the symbolic links and the hard links.
shape() {
  (cd "$scratch/$1" && find . -printf '%y %P %n %l %T@\n' | sort)
}
shapes() {
  for host in linux windows; do shape "$host" >"$scratch/out/$1.$host.shape"; done
}
# Names of the files whose kind or time changed between two shapes, or that
# came or went.
touched() {
  awk 'FNR == NR { before[$2] = $1 " " $NF; next }
       { if (!($2 in before) || before[$2] != $1 " " $NF) print $2; delete before[$2] }
       END { for (name in before) print name }' "$1" "$2" | sort
}
compareNight() {
  local name=$1 before=$2
  for part in exit stdout stderr; do
    check "$name: $part" "$scratch/out/$name.linux.$part" "$scratch/out/$name.windows.$part"
  done
  check "$name: the board's files" "$scratch/linux" "$scratch/windows"
  shapes "$name"
  for host in linux windows; do
    cut -d' ' -f1-4 "$scratch/out/$name.$host.shape" >"$scratch/out/$name.$host.links"
    touched "$scratch/out/$before.$host.shape" "$scratch/out/$name.$host.shape" \
      >"$scratch/out/$name.$host.touched"
  done
  check "$name: links and hard links" "$scratch/out/$name.linux.links" \
    "$scratch/out/$name.windows.links"
  check "$name: the files written" "$scratch/out/$name.linux.touched" \
    "$scratch/out/$name.windows.touched"
  echo "$name: exit code $(cat "$scratch/out/$name.linux.exit") (Linux)," \
    "$(cat "$scratch/out/$name.windows.exit") (Windows);" \
    "files written: $(tr '\n' ' ' <"$scratch/out/$name.linux.touched")"
}
shapes start
night first 3
compareNight first start
cp "$scratch/linux/drive-c/BBS/DW-FILE.DAT" "$scratch/out/first.store"

# One more download on node 0, the same bytes on both boards.
line=$'12/22/2026 19:45:02 down STARMAP.ZIP 144020 bytes conf:1 cps:1590 Ned Harlow\r\n'
for host in linux windows; do
  printf '%s' "$line" >>"$scratch/$host/drive-c/BBS/udlog0.txt"
done
shapes beforeSecond
night second 3
compareNight second beforeSecond
cp "$scratch/linux/drive-c/BBS/DW-FILE.DAT" "$scratch/out/second.linux.store"

# The third night: conference 1's listing is a symbolic link to a file in
# conference 2's listing folder, conference 2's listing has a second name,
# and each has a new download.
for host in linux windows; do
  files=$scratch/$host/drive-c/BBS/FILES
  mv "$files/UTIL/DIR1.TXT" "$files/GAMES/UTIL.TXT"
  ln -s ../GAMES/UTIL.TXT "$files/UTIL/DIR1.TXT"
  ln "$files/GAMES/DIR1.TXT" "$files/GAMES/DIR1.BAK"
  printf '%s' $'12/23/2026 20:11:40 down TEDIT31.ZIP 88110 bytes conf:1 cps:1601 Ned Harlow\r\n' \
    $'12/23/2026 20:14:09 down CHESS3D.ZIP 201334 bytes conf:2 cps:1577 Ned Harlow\r\n' \
    >>"$scratch/$host/drive-c/BBS/udlog0.txt"
done
cp "$scratch/linux/drive-c/BBS/FILES/GAMES/DIR1.BAK" "$scratch/out/games.before"
shapes beforeThird
night third 3
compareNight third beforeThird

# Both sides cannot have gone wrong alike unseen: the nights ended
# normally, the second one counted the new download and left every listing
# as it was, the third one rewrote the file the link leads to, kept the link
# and split the listing from its second name, saying so.
expect() {
  local what=$1
  shift
  if "$@"; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "the Linux runs went wrong: $what" >&2
  fi
}
linuxBoard=$scratch/linux/drive-c
out=$scratch/out
endedNormally() { cmp -s <(cat "$out"/{first,second,third}.linux.exit) <(printf '0\n0\n0\n'); }
secondCounted() { ! cmp -s "$out/first.store" "$out/second.linux.store"; }
secondLeftListings() { ! grep -qE '(DIR[0-9]+\.(TXT|NEW))$' "$out/second.linux.touched"; }
thirdKeptLink() {
  [ -L "$linuxBoard/BBS/FILES/UTIL/DIR1.TXT" ] &&
    grep -qx drive-c/BBS/FILES/GAMES/UTIL.TXT "$out/third.linux.touched"
}
thirdSplitHardLink() {
  cmp -s "$linuxBoard/BBS/FILES/GAMES/DIR1.BAK" "$out/games.before" &&
    ! cmp -s "$linuxBoard/BBS/FILES/GAMES/DIR1.TXT" "$out/games.before" &&
    ! cmp -s "$linuxBoard/BBS/FILES/GAMES/DIR1.TXT" "$linuxBoard/BBS/FILES/GAMES/UTIL.TXT" &&
    grep -q "had other hard links" "$out/third.linux.stderr"
}
nothingLeftBehind() { [ -z "$(find "$scratch" -name '*.NEW')" ]; }
expect "a night did not end normally" endedNormally
expect "the second night counted nothing" secondCounted
expect "the second night wrote a listing or left a DIR<j>.NEW" secondLeftListings
expect "the third night did not keep the link or did not rewrite its target" thirdKeptLink
expect "the third night did not split the listing from its second name" thirdSplitHardLink
expect "a DIR<j>.NEW was left behind" nothingLeftBehind

echo "Windows and Linux on the sample board, three nights: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
