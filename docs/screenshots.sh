#!/usr/bin/env bash
# Takes a picture of each of the updater's six pages into docs/pages/, the way a new player goes
# through them: under a virtual display (Xvfb, no window manager), against the demo update
# server, into an empty install directory, clicking Next with xdotool.
#   docs/screenshots.sh [BUILD_DIR]     (build/ by default, as the demo command uses)
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/packages.sh
. scripts/wizard.sh

# shellcheck disable=SC2086
require_packages $BUILD_PACKAGES $SERVER_PACKAGES xvfb xdotool

build=${1:-build}
if [ "$build" = build ]; then
    build_project VsthDemoUpdater demo_tree
else
    cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    cmake --build "$build" --parallel "$(nproc)" --target VsthDemoUpdater demo_tree
fi
host=$(sed -n 's/^UPDATER_SERVER_HOST:STRING=//p' "$build/CMakeCache.txt")
out=docs/pages
mkdir -p "$out"

scratch=$(mktemp -d)
xvfb="" app=""
cleanup() {
    [ -n "$app" ] && kill "$app" 2>/dev/null || true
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

demo/serve.sh start "$build/demo/www" "$host" "$scratch/nginx"

start_display

# A new player: a home folder whose default install directory exists and is empty.
player="$scratch/player"
mkdir -p "$player/Games/Vsth/Demo"
updater=$(realpath "$build/VsthDemoUpdater")
(cd "$scratch" && HOME="$player" QT_QPA_PLATFORM=xcb exec "$updater") \
    >"$scratch/app.out" 2>"$scratch/app.err" &
app=$!

save() {
    convert -size "${WIDTH}x${HEIGHT}" -depth 8 "rgb:$scratch/a.rgb" -strip \
        -define png:exclude-chunks=date,time "$out/$1.png"
    echo "docs/pages/$1.png"
}

wait_for_window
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
grep -q 'Install Finished\.' "$player/Games/Vsth/Demo/Installer/installer_status.log.txt" 2>/dev/null ||
    [ -s "$player/Games/Vsth/Demo/Installer/installedversions.txt" ] ||
    fail "the installation recorded nothing"
save 5-installation
next_page closing
save 6-closing
click_exit
