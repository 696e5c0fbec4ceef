#!/usr/bin/env bash
# The Windows zip as a Windows sysop gets it: cpack -G ZIP in the windows
# build, then its listing against what it must hold, the texts a Windows
# program reads (CR LF line ends, the manual pages as plain text), the task
# XML well-formed and taken by the Task Scheduler of Wine (schtasks /create
# /xml), and nightly.cmd run under Wine on a copy of the sample board,
# edited as a sysop edits it: a night leaves the board as a run of the
# program by hand does and appends to the log, and a failed night or a
# board's folder that is not there gives the exit code the Task Scheduler
# shows, said in the log.
# Usage: check-zip.sh WINDOWS_BUILD_DIR [SCRATCH_DIR]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=$(cd "$1" && pwd)
scratch=${2:-$build/zip-check}
wine_drive=${DTW_WINE_DRIVE:-Z:}
export WINEPREFIX=${WINEPREFIX:-$build/wine-prefix}

version=$(sed -n 's/^project(downtallywarden VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
name=downtallywarden-$version-win64
zip=$build/$name.zip
rm -f "$zip"
(cd "$build" && cpack -G ZIP >/dev/null)
[ -f "$zip" ] || { echo "cpack -G ZIP made no $name.zip" >&2; exit 1; }

passed=0
failed=0
fail() {
  failed=$((failed + 1))
  echo "FAILED: $*" >&2
}
pass() { passed=$((passed + 1)); }

# The listing: exactly these files, all in one folder named as the zip.
expected=$(
  {
    printf '%s\n' downtallywarden.exe make_confer.exe README.txt LICENSE downtallywarden.txt \
      make_confer.txt nightly.cmd nightly-task.xml board/drive-c/BBS/CONFER.CFG
    (cd "$root/examples" && find board -type f ! -name CONFER.CFG)
  } | sed "s|^|$name/|" | sort
)
listed=$(cmake -E tar tf "$zip" | grep -v '/$' | sort)
echo "$name.zip holds:"
sed 's/^/  /' <<<"$listed"
if [ "$listed" = "$expected" ]; then pass; else
  fail "the zip's listing differs from what it must hold:"
  diff <(echo "$expected") <(echo "$listed") >&2 || true
fi

rm -rf "$scratch"
mkdir -p "$scratch/unpacked"
(cd "$scratch/unpacked" && cmake -E tar xf "$zip")
package=$scratch/unpacked/$name

# The texts: CR LF on every line, the same words as in the source tree.
for pair in README.txt:README.md LICENSE:LICENSE nightly.cmd:examples/windows/nightly.cmd; do
  shipped=$package/${pair%%:*}
  source=$root/${pair#*:}
  if grep -q $'[^\r]$\|^$' "$shipped"; then fail "${pair%%:*} has a line without CR LF"
  elif ! cmp -s <(tr -d '\r' <"$shipped") "$source"; then fail "${pair%%:*} is not ${pair#*:}"
  else pass; fi
done
# The manual pages: plain text (no overstrike, no escape), each its own page.
for page in downtallywarden make_confer; do
  text=$package/$page.txt
  if grep -q $'[\b\e]' "$text"; then fail "$page.txt holds overstrikes or escapes"
  elif ! grep -q '^SEE ALSO' "$text" || ! grep -q "^       $page " "$text"; then
    fail "$page.txt is not the manual page of $page"
  else pass; fi
done
grep -q 'make_confer(1)' "$package/downtallywarden.txt" && pass ||
  fail "downtallywarden.txt does not name make_confer(1)"
for program in downtallywarden make_confer; do
  [ "$(head -c 2 "$package/$program.exe")" = MZ ] && pass || fail "$program.exe is no Windows program"
done
size=$(stat -c %s "$package/board/drive-c/BBS/CONFER.CFG")
[ "$size" -eq 143600 ] && pass || fail "the sample's CONFER.CFG holds $size bytes, not 200 slots"

# Under load a Wine program now and then loses Wine's server before it runs
# (see run-under-wine.sh): a case that fails is tried once more from the
# start, and fails the check only when it fails twice. A case run so is not
# ended by a failed command (set -e does not reach into it): each of its
# steps returns itself when it fails.
twice() {
  "$@" && return 0
  echo "$1 failed under Wine; trying once more" >&2
  "$@"
}

# The task: well-formed, and taken by the Task Scheduler.
xml=$package/nightly-task.xml
if [ "$(head -c 2 "$xml" | od -An -tx1 | tr -d ' ')" != fffe ]; then
  fail "nightly-task.xml is not UTF-16LE with its byte order mark"
elif ! xmllint --noout "$xml"; then fail "nightly-task.xml is not well-formed"
else pass; fi
windowsPath() { printf '%s%s' "$wine_drive" "$(printf '%s' "$1" | tr '/' '\\')"; }
createTask() {
  "$here/wine-run.sh" schtasks.exe /create /xml "$(windowsPath "$xml")" /tn downtallywarden /f \
    >"$scratch/schtasks.out" 2>&1
}
twice createTask && pass || { fail "schtasks /create /xml refused nightly-task.xml:"; cat "$scratch/schtasks.out" >&2; }

# nightly.cmd as a sysop sets it: its five set lines for the board at hand.
editedCmd() {
  local board=$1 log=$2 line
  while IFS= read -r line; do
    line=${line%$'\r'}
    case $line in
      'set "BOARD='*) line="set \"BOARD=$(windowsPath "$board/drive-c/BBS")\"" ;;
      'set "DOSDRIVE_C='*) line="set \"DOSDRIVE_C=$(windowsPath "$board/drive-c")\"" ;;
      'set "SLOTS='*) line='set "SLOTS=3"' ;;
      'set "LOG='*) line="set \"LOG=$(windowsPath "$log")\"" ;;
    esac
    printf '%s\r\n' "$line"
  done <"$package/nightly.cmd" >"$package/edited.cmd"
  grep -c '^set "\(BOARD\|BOARDROOT\|DOSDRIVE_C\|SLOTS\|LOG\)=' "$package/edited.cmd" |
    grep -qx 5 || { echo "nightly.cmd does not have its five set lines" >&2; return 1; }
}
freshBoard() {
  rm -rf "$1" && mkdir -p "$(dirname "$1")" && cp -R "$package/board" "$1"
}
runCmd() {
  "$here/wine-run.sh" cmd.exe /c "$(windowsPath "$package/edited.cmd")" >/dev/null 2>&1
}

goodNight() {
  local night=$scratch/night byHand=$scratch/by-hand
  freshBoard "$night/board" && freshBoard "$byHand" || return 1
  rm -f "$night/night.log"
  editedCmd "$night/board" "$night/night.log" || return 1
  local code=0
  runCmd || code=$?
  (cd "$byHand/drive-c/BBS" && BOARDROOT='C:\BBS' DOSDRIVE_C="$(windowsPath "$byHand/drive-c")" \
    "$here/wine-run.sh" "$package/downtallywarden.exe" 3 >"$scratch/by-hand.out" 2>&1) ||
    { echo "the run by hand failed" >&2; return 1; }
  [ "$code" -eq 0 ] || { echo "nightly.cmd exited with $code" >&2; return 1; }
  diff -r "$byHand" "$night/board" >&2 || { echo "nightly.cmd's night differs from the run by hand" >&2; return 1; }
  head -1 "$night/night.log" | grep -q '^---- ' &&
    grep -q 'Writing Bulletin: TOPDOWNS.ASC' "$night/night.log" &&
    ! grep -q failed "$night/night.log" || { echo "the log is not a night's:" >&2; cat "$night/night.log" >&2; return 1; }
}
failedNight() {
  local night=$scratch/failed
  freshBoard "$night/board" || return 1
  rm -f "$night/night.log"
  head -c 100 /dev/zero >"$night/board/drive-c/BBS/DW-LAST.DAT" || return 1
  editedCmd "$night/board" "$night/night.log" || return 1
  local code=0
  runCmd || code=$?
  [ "$code" -eq 100 ] || { echo "nightly.cmd exited with $code, not the run's 100" >&2; return 1; }
  tail -1 "$night/night.log" | grep -q 'downtallywarden failed with exit code 100' ||
    { echo "the log does not say the night failed:" >&2; cat "$night/night.log" >&2; return 1; }
}
noBoard() {
  local night=$scratch/no-board
  rm -rf "$night" && mkdir -p "$night" || return 1
  editedCmd "$night/board" "$night/night.log" || return 1
  local code=0
  runCmd || code=$?
  [ "$code" -eq 3 ] || { echo "nightly.cmd exited with $code, not 3" >&2; return 1; }
  grep -q "is not there" "$night/night.log" ||
    { echo "the log does not say the folder is not there" >&2; return 1; }
}
twice goodNight && pass || fail "nightly.cmd's night on the sample board"
twice failedNight && pass || fail "nightly.cmd's failed night"
twice noBoard && pass || fail "nightly.cmd with no board's folder"

echo "The Windows zip: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
