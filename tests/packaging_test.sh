#!/usr/bin/env bash
# The Debian package that CPack makes of a build: the program, the headless updater (which runs
# from the package and needs no Qt Gui or Widgets library), the studio's tool, the program's
# desktop entry (naming its window class), its icon, and the copyright file where Debian looks for
# it.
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
for file in ./usr/bin/VsthDemoUpdater ./usr/bin/vsth-update ./usr/bin/vsth-publish \
    ./usr/share/applications/vsth-demo-updater.desktop \
    ./usr/share/icons/hicolor/scalable/apps/vsth-demo-updater.svg \
    ./usr/share/doc/vsth-demo-updater/copyright; do
    grep -qx "$file" "$scratch/files" || fail "the package lacks $file: $(cat "$scratch/files")"
done
dpkg-deb -x "$deb" "$scratch/root"
grep -qx 'StartupWMClass=VsthDemoUpdater' "$scratch/root/usr/share/applications/vsth-demo-updater.desktop" ||
    fail "the desktop entry names no window class of the program"
grep -q 'Copyright' "$scratch/root/usr/share/doc/vsth-demo-updater/copyright" ||
    fail "the copyright file says nothing"

update=$scratch/root/usr/bin/vsth-update
# No display: the headless updater must not need one.
unset DISPLAY WAYLAND_DISPLAY
"$update" --version >"$scratch/version" 2>&1 || fail "vsth-update --version: $(cat "$scratch/version")"
grep -q '^vsth-update: ' "$scratch/version" || fail "vsth-update --version says: $(cat "$scratch/version")"
"$update" --help >"$scratch/help" 2>&1 || fail "vsth-update --help: $(cat "$scratch/help")"
grep -q '^Exit codes:' "$scratch/help" || fail "vsth-update --help lists no exit codes: $(cat "$scratch/help")"
# The headless updater runs where there is no window system: no library of Qt's GUI may load.
ldd "$update" >"$scratch/ldd" || fail "ldd vsth-update: $(cat "$scratch/ldd")"
grep -q 'libQt6Core' "$scratch/ldd" || fail "ldd shows no Qt library at all: $(cat "$scratch/ldd")"
if grep -E 'libQt6(Gui|Widgets)|libX11|libGL' "$scratch/ldd" >&2; then
    fail "vsth-update needs a GUI library"
fi
echo "passed: $(basename "$deb")"
