#!/usr/bin/env bash
# ctest's way of running a test program of the cross build (and of listing
# its tests): under Wine, through wine-run.sh. Under load, a Wine program now
# and then loses its connection to Wine's server and fails without having
# run its test ("wine client error:...: recvmsg: Connection reset by peer"),
# or fails at its start having written nothing at all, not even the test
# framework's first line: such a run, and only such a run, is made once
# more. Every other failure is the test's, and fails it.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
out=$(mktemp)
err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT

lostServer() {
  grep -h 'wine client error' "$out" "$err" | grep -q 'Connection reset by peer'
}

neverStarted() {
  [ ! -s "$out" ] && [ ! -s "$err" ]
}

for attempt in 1 2; do
  "$here/wine-run.sh" "$@" >"$out" 2>"$err"
  code=$?
  if [ "$code" -ne 0 ] && [ "$attempt" -eq 1 ] && lostServer; then
    echo "wine-test.sh: Wine lost its server, the run is made once more:" \
      "$(grep -h -m1 'wine client error' "$out" "$err")" >&2
    continue
  fi
  if [ "$code" -ne 0 ] && [ "$attempt" -eq 1 ] && neverStarted; then
    echo "wine-test.sh: the program ended with $code before it wrote a word; the run is made once more" >&2
    continue
  fi
  break
done
cat "$out"
cat "$err" >&2
exit "$code"
