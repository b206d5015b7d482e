#!/usr/bin/env bash
# Takes pictures of the Windows build under Wine into docs/windows/: its start-up splash and its
# six pages, the way a new player goes through them. The release zip is unpacked into an empty
# folder and started there under Wine, on a virtual display (Xvfb, no window manager), against
# the demo update server, into an empty C:\Games\Vsth\Demo\. For the splash picture the program
# is a copy whose start-up record waits for a window title that never comes, so that the splash
# stays until it is clicked.
#   docs/windows/screenshots.sh     (after scripts/windows.sh build)
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
. scripts/packages.sh
. scripts/wizard.sh

# shellcheck disable=SC2086
require_packages $SERVER_PACKAGES xvfb xdotool wine64 unzip
app_build=build-windows/app
zip=$app_build/VsthDemoUpdater.zip
[ -e "$zip" ] || { echo "No Windows release yet: run scripts/windows.sh build first." >&2; exit 1; }
host=$(sed -n 's/^UPDATER_SERVER_HOST:STRING=//p' "$app_build/CMakeCache.txt")
out=docs/windows
mkdir -p "$out"

# A Wine prefix of its own, so that a test run's Wine server and display are never shared.
export WINEPREFIX=$root/build-windows/wine-screenshots WINEDEBUG=-all
. scripts/wine-release.sh

scratch=$(mktemp -d)
xvfb="" app=""
cleanup() {
    [ -n "$app" ] && kill "$app" 2>/dev/null || true
    /usr/lib/wine/wineserver -k 2>/dev/null || true
    [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null || true
    demo/serve.sh stop "$scratch/nginx"
    rm -rf "$scratch"
}
trap cleanup EXIT

fail() {
    echo "screenshots: $*" >&2
    [ -s "$scratch/app.err" ] && { echo "The updater's error output:" >&2; cat "$scratch/app.err" >&2; }
    exit 1
}

demo/serve.sh start "$app_build/demo/www" "$host" "$scratch/nginx"
start_display
if [ ! -e "$WINEPREFIX/system.reg" ]; then
    WINEDLLOVERRIDES="mscoree,mshtml=" "$wine" wineboot --init >/dev/null 2>&1
fi

# The release with a start-up record whose title prefix ("zzz") no window has.
patched=$scratch/patched.zip
mkdir "$scratch/patch"
unzip -q "$zip" -d "$scratch/patch"
python3 - "$scratch/patch/VsthDemoUpdater.exe" <<'EOF'
import sys
path = sys.argv[1]
data = open(path, "rb").read()
entry = b"\x1d\0\0\0\x04\0\0\0\0\0\0\0"
assert data.count(entry) == 1, "the start-up record's title entry was not found"
open(path, "wb").write(data.replace(entry, b"\x1d\0\0\0\x04\0\0\0zzz\0"))
EOF
(cd "$scratch/patch" && zip -q -r "$patched" .)

empty_install_dir
start_release "$patched" "$scratch/player"

# The splash: borderless and centred on the screen, so it is cut from the screen's picture.
splash=""
for _ in $(seq 600); do
    splash=$(xdotool search --onlyvisible --name '^Loading$' 2>/dev/null | head -1) || true
    [ -n "$splash" ] && break
    kill -0 "$app" 2>/dev/null || fail "the updater ended before its splash opened"
    sleep 0.1
done
[ -n "$splash" ] || fail "the splash did not open"
wait_for_window
settle
# Wine on a display without a window manager keeps its topmost windows above the others only
# when they are stacked afresh: the wizard's window, shown later, covers the splash until it is
# raised.
xdotool windowraise "$splash"
sleep 0.5
import -window "$splash" -strip -define png:exclude-chunks=date,time "$out/splash.png"
echo "docs/windows/splash.png"
xdotool mousemove --window "$splash" 350 70 click 1
xdotool mousemove 1000 750
for _ in $(seq 100); do
    xdotool search --onlyvisible --name '^Loading$' >/dev/null 2>&1 || break
    sleep 0.1
done
if xdotool search --onlyvisible --name '^Loading$' >/dev/null 2>&1; then
    fail "a click did not close the splash"
fi

save() {
    convert -size "${WIDTH}x${HEIGHT}" -depth 8 "rgb:$scratch/a.rgb" -strip \
        -define png:exclude-chunks=date,time "$out/$1.png"
    echo "docs/windows/$1.png"
}

settle
save 1-intro
next_page directory
save 2-directory
next_page options
save 3-options
next_page sections
save 4-sections
next_page installation
wait_for_installation
[ -s "$install_dir/Installer/installedversions.txt" ] || fail "the installation recorded nothing"
save 5-installation
next_page closing
save 6-closing
click_exit
