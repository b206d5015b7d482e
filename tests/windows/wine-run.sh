#!/usr/bin/env bash
# Runs a Windows program under Wine; the Windows build names this script as its emulator, so
# ctest runs every test program through it:
#   wine-run.sh ENV_FILE PROGRAM [ARGUMENT...]
# ENV_FILE (written by scripts/windows.sh) sets WINEPREFIX and WINEPATH, the folders of the DLLs.
# The display is the caller's (DISPLAY). The exit code is the program's.
#
# A console program killed under Wine (the crash test kills hundreds) can leave its console host
# running with the streams of the program that started it: ctest, which reads a test's output
# to its end, would then wait for that host until the test's time-out. So the program writes to
# a file, which is printed once the program has ended.
set -euo pipefail
# shellcheck disable=SC1090
. "$1"
shift
export WINEPREFIX WINEPATH
export WINEDEBUG=${WINEDEBUG:--all}
output=$(mktemp)
trap 'rm -f "$output"' EXIT
status=0
"${WINE:-/usr/lib/wine/wine64}" "$@" >"$output" 2>&1 || status=$?
cat "$output"
exit "$status"
