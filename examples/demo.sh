#!/usr/bin/env bash
# The main job on the sample board, as a newcomer sees it: a scratch copy of
# examples/board (the committed copy is never touched), its CONFER.CFG made
# from CONFER.txt, one run with conference 3 left alone, then the bulletin
# and one listing shown as UTF-8.
# Usage: demo.sh PROGRAM MAKE_CONFER SCRATCH_DIR
set -euo pipefail

program=$1
make_confer=$2
scratch=$3
examples=$(cd "$(dirname "$0")" && pwd)

rm -rf "$scratch"
mkdir -p "$scratch"
cp -R "$examples/board/." "$scratch/"
"$make_confer" "$scratch/CONFER.txt" "$scratch/drive-c/BBS/CONFER.CFG"

# The board's home is C:\BBS; its data files and the bulletin live there too.
cd "$scratch/drive-c/BBS"
status=0
BOARDROOT='C:\BBS' DOSDRIVE_C="$scratch/drive-c" "$program" 3 || status=$?
echo
if [ "$status" -ne 0 ]; then
  echo "downtallywarden ended with exit code $status" >&2
  exit "$status"
fi

show() {
  echo "==> $1 (code page 437, shown as UTF-8)"
  iconv -f CP437 -t UTF-8 "$1" | tr -d '\r'
  echo
}
show TOPDOWNS.ASC
show FILES/UTIL/DIR1.TXT
echo "The run's files are in $PWD"
