#!/usr/bin/env bash
# wine-test.sh against a stand-in for Wine: a run that lost Wine's server,
# or that ended before it wrote anything, is made once more, and passes if
# that one does; any other failure, and a second such run, fail at once.
# Usage: wine-test-check.sh SCRATCH_DIR
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
scratch=$1
rm -rf "$scratch"
mkdir -p "$scratch/prefix"
touch "$scratch/prefix/system.reg"
cat >"$scratch/wine" <<'LOADER'
#!/usr/bin/env bash
runs=$(($(cat "$SCRATCH/runs" 2>/dev/null || echo 0) + 1))
echo "$runs" >"$SCRATCH/runs"
lost() { echo "wine client error:2c: recvmsg: Connection reset by peer" >&2; exit 1; }
case "$BEHAVIOUR" in
  lost-once) [ "$runs" -gt 1 ] || lost; echo "[  PASSED  ] 1 test." ;;
  lost-always) lost ;;
  fails) echo "[  FAILED  ] 1 test" >&2; exit 1 ;;
  fails-once) [ "$runs" -gt 1 ] || { echo "[  FAILED  ] 1 test" >&2; exit 1; } ;;
  silent-once) [ "$runs" -gt 1 ] || exit 1; echo "[  PASSED  ] 1 test." ;;
  silent-always) exit 1 ;;
esac
LOADER
chmod +x "$scratch/wine"

failed=0
# <behaviour> <exit code wanted> <runs wanted>
for expectation in "lost-once 0 2" "lost-always 1 2" "fails 1 1" "fails-once 1 1" \
  "silent-once 0 2" "silent-always 1 2"; do
  read -r behaviour code runs <<<"$expectation"
  rm -f "$scratch/runs"
  set +e
  SCRATCH=$scratch BEHAVIOUR=$behaviour DTW_WINE=$scratch/wine WINEPREFIX=$scratch/prefix \
    "$here/wine-test.sh" test.exe >"$scratch/out" 2>&1
  got=$?
  set -e
  if [ "$got" -ne "$code" ] || [ "$(cat "$scratch/runs")" -ne "$runs" ]; then
    echo "$behaviour: exit code $got after $(cat "$scratch/runs") runs, wanted $code after $runs" >&2
    cat "$scratch/out" >&2
    failed=1
  fi
done
rm -rf "$scratch"
exit "$failed"
