#!/usr/bin/env bash
# The Debian package that CPack makes of a build: the program, its desktop entry (naming the
# program's window class), its icon, and the copyright file where Debian looks for it.
#   packaging_test.sh BUILD_DIR
set -euo pipefail
build=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cpack --config "$build/CPackConfig.cmake" -B "$scratch" >"$scratch/cpack.log" 2>&1 ||
    fail "cpack: $(cat "$scratch/cpack.log")"
deb=$(ls "$scratch"/*.deb)
dpkg-deb -c "$deb" | awk '{ print $6 }' >"$scratch/files"
for file in ./usr/bin/VsthDemoUpdater ./usr/share/applications/vsth-demo-updater.desktop \
    ./usr/share/icons/hicolor/scalable/apps/vsth-demo-updater.svg \
    ./usr/share/doc/vsth-demo-updater/copyright; do
    grep -qx "$file" "$scratch/files" || fail "the package lacks $file: $(cat "$scratch/files")"
done
dpkg-deb -x "$deb" "$scratch/root"
grep -qx 'StartupWMClass=VsthDemoUpdater' "$scratch/root/usr/share/applications/vsth-demo-updater.desktop" ||
    fail "the desktop entry names no window class of the program"
grep -q 'Copyright' "$scratch/root/usr/share/doc/vsth-demo-updater/copyright" ||
    fail "the copyright file says nothing"
echo "passed: $(basename "$deb")"
