#!/usr/bin/env bash
# The Windows program under Wine and the Linux program, each on its own
# identical copy of the sample board: the first night as the README runs it
# (conference 3 left alone), then a second night with one more download in
# node 0's log. After each night both boards must hold the same bytes in
# every file, and both runs must have written the same screen dump, the same
# stderr and ended with the same exit code.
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
    BOARDROOT='C:\BBS' DOSDRIVE_C="$(windowsPath "$scratch/windows/drive-c")" \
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
compareNight() {
  local name=$1
  for part in exit stdout stderr; do
    check "$name: $part" "$scratch/out/$name.linux.$part" "$scratch/out/$name.windows.$part"
  done
  check "$name: the board's files" "$scratch/linux" "$scratch/windows"
  echo "$name: exit code $(cat "$scratch/out/$name.linux.exit") (Linux)," \
    "$(cat "$scratch/out/$name.windows.exit") (Windows)"
}

night first 3
compareNight first
cp "$scratch/linux/drive-c/BBS/DW-FILE.DAT" "$scratch/out/first.store"

# One more download on node 0, the same bytes on both boards.
line=$'12/22/2026 19:45:02 down STARMAP.ZIP 144020 bytes conf:1 cps:1590 Ned Harlow\r\n'
for host in linux windows; do
  printf '%s' "$line" >>"$scratch/$host/drive-c/BBS/udlog0.txt"
done
night second 3
compareNight second

# Both sides cannot have gone wrong alike unseen: both nights ended normally
# and the second one counted the new download.
if ! cmp -s "$scratch/out/first.store" "$scratch/linux/drive-c/BBS/DW-FILE.DAT" &&
  cmp -s "$scratch/out/first.linux.exit" <(echo 0) &&
  cmp -s "$scratch/out/second.linux.exit" <(echo 0); then
  passed=$((passed + 1))
else
  failed=$((failed + 1))
  echo "the Linux runs did not end normally, or the second night counted nothing" >&2
fi

echo "Windows and Linux on the sample board: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
