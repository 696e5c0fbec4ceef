#!/usr/bin/env bash
# Runs a Windows program of the cross build under Wine: quietly, in a prefix
# of the build's own (made on first use), with the program's exit code.
set -euo pipefail
program=$1
shift
loader=${DTW_WINE:-/usr/lib/wine/wine64}
export WINEDEBUG=${WINEDEBUG:--all}
export WINEPREFIX=${WINEPREFIX:-$(cd "$(dirname "$program")" && pwd)/wine-prefix}
# No dialogs, no desktop integration, no Mono or Gecko installer.
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=;winemenubuilder.exe=d}
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  mkdir -p "$WINEPREFIX"
  # Parallel test runs make the prefix once.
  flock "$WINEPREFIX/.made" "$loader" wineboot.exe --init >/dev/null 2>&1 || true
fi
exec "$loader" "$program" "$@"
