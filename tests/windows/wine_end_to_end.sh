#!/usr/bin/env bash
# The Windows release as a player gets it, under Wine: VsthDemoUpdater.zip unpacked into an empty
# folder and started from there, clicked through its six pages with the sections it ticks by
# default, against the demo update tree served by nginx on loopback, installing into
# C:\Games\Vsth\Demo\ on Wine's drive. The installed files must be exactly what the server
# offered, after its DELETE and RENAME lines, and the error log must stay empty.
#   wine_end_to_end.sh ENV_FILE ZIP WWW HOST
# ENV_FILE sets WINEPREFIX (scripts/windows.sh writes it); WWW is the demo tree made for HOST.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
# shellcheck disable=SC1090
. "$1"
zip=$2 www=$3 host=$4
export WINEPREFIX
. "$root/scripts/wizard.sh"
. "$root/scripts/wine-release.sh"

scratch=$(mktemp -d)
xvfb="" app=""
cleanup() {
    [ -n "$app" ] && kill "$app" 2>/dev/null || true
    [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null || true
    "$root/demo/serve.sh" stop "$scratch/nginx"
    rm -rf "$scratch"
}
trap cleanup EXIT

fail() {
    echo "wine end-to-end: $*" >&2
    [ -s "$scratch/app.err" ] && { echo "The updater's error output:" >&2; cat "$scratch/app.err" >&2; }
    exit 1
}

"$root/demo/serve.sh" start "$www" "$host" "$scratch/nginx" ||
    fail "the demo server could not listen on $host (is the demo running?)"
# Under scripts/windows.sh the tests share one display, and Wine's desktop is on it.
[ -n "${DISPLAY:-}" ] || start_display

empty_install_dir
start_release "$zip" "$scratch/player"
wait_for_window
settle
next_page directory
next_page options
next_page sections
next_page installation
wait_for_installation
next_page closing
click_exit

# What the server offered to the sections ticked by default: the demo, its music, the patch.
files="$www/qzr/downloads_public/updater/files"
expected=$scratch/expected
mkdir -p "$expected/Data/Sound"
cp "$files/game/VsthDemo.txt" "$expected/"
cp "$files/game/settings.ini" "$expected/settings_1.0.ini"
cp "$files/patch101/settings.ini" "$files/patch101/changes_1.01.txt" "$expected/"
unzip -q "$files/maps/maps.zip" -d "$expected/Data"
unzip -q "$files/sound/music.zip" -d "$expected/Data/Sound"
cp "$files/sound/soundbank.bin" "$expected/Data/Sound/"

diff -r -x Installer -x temp "$expected" "$install_dir" >&2 ||
    fail "the installed files differ from what the server offered"
log=$install_dir/Installer/installer_error.log.txt
[ -e "$log" ] || fail "no error log in the working folder"
[ ! -s "$log" ] || fail "the error log is not empty: $(cat "$log")"
versions=$install_dir/Installer/installedversions.txt
# A record is "NAME\nname\nVERSION\nversion\r\n": the name is a line of its own.
for section in "Vestrahold Demo" "Music and sounds" "Patch 1.01"; do
    grep -qx "$section" "$versions" || fail "$section is not recorded as installed"
done
if grep -q -e "High-resolution" -e "Map editor" "$versions"; then
    fail "a section that was not ticked is recorded"
fi
echo "Installed under Wine into C:\\Games\\Vsth\\Demo\\ as the server offered; the error log is empty."
