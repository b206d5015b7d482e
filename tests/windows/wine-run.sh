#!/usr/bin/env bash
# Runs a Windows program under Wine; the Windows build names this script as its emulator, so
# ctest runs every test program through it:
#   wine-run.sh ENV_FILE PROGRAM [ARGUMENT...]
# ENV_FILE (written by scripts/windows.sh) sets WINEPREFIX and WINEPATH, the folders of the DLLs.
# The display is the caller's (DISPLAY). The exit code is the program's.
set -euo pipefail
# shellcheck disable=SC1090
. "$1"
shift
export WINEPREFIX WINEPATH
export WINEDEBUG=${WINEDEBUG:--all}
exec "${WINE:-/usr/lib/wine/wine64}" "$@"
