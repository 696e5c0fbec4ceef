#!/usr/bin/env bash
# The Windows program and its tests, on a Debian machine without Windows:
# installs what is missing (MinGW-w64, Wine, GoogleTest's sources, groff
# for the zip's manual pages, xmllint for its task), builds with the windows
# workflow preset, runs the tests under Wine, checks the zip a Windows sysop
# installs from (check-zip.sh), then compares the Windows program with the
# Linux release program on the sample board.
# CI runs it after the Linux tests; a developer runs it the same way.
set -euo pipefail
cd "$(dirname "$0")/../.."

packages=(cmake g++ make g++-mingw-w64-x86-64-posix wine64 googletest libdtl-dev groff-base
  libxml2-utils)
missing=()
for package in "${packages[@]}"; do
  dpkg -s "$package" >/dev/null 2>&1 || missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# A prefix of this build's own, made anew: nothing of an earlier Wine
# session (or of the developer's own prefix) takes part.
export WINEPREFIX=$PWD/build/windows/wine-prefix
rm -rf "$WINEPREFIX"

# Under load, a Wine program now and then loses its connection to Wine's
# server before its first instruction ("wine client error: recvmsg:
# Connection reset by peer") and fails without having run a test: the test
# programs run through tests/windows/wine-test.sh, which makes such a run
# once more, and only such a run.
cmake --workflow --preset windows
bash tests/windows/check-zip.sh build/windows

cmake --preset release >/dev/null
cmake --build --preset release --target downtallywarden make_confer >/dev/null
bash tests/windows/compare-with-linux.sh build/release/downtallywarden \
  build/windows/downtallywarden.exe build/release/make_confer build/windows/compare

# Wine's server lingers a few seconds after the last program; CI's end must
# not wait on it or find it still running.
/usr/lib/wine/wineserver -k 2>/dev/null || true
