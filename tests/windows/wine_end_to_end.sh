#!/usr/bin/env bash
# The Windows release as a player gets it, under Wine: VsthDemoUpdater.zip unpacked into an empty
# folder and started from there, clicked through its six pages with the sections it ticks by
# default, against the demo update tree served by nginx on loopback, installing into
# C:\Games\Vsth\Demo\ on Wine's drive. The installed files must be exactly what the server
# offered, after its DELETE and RENAME lines, and the error log must stay empty. Then the zip's
# headless updater, a console program, run from the same folder as a launcher runs it: into an
# empty folder it installs the same files and record as the wizard, and on that folder, now up to
# date, its --json events all parse and it writes nothing.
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

# The headless updater, started from the unpacked zip as a launcher starts it: with no DLL from
# anywhere else, its standard output and exit code going to the caller.
headless() {
    (cd "$scratch/player" && WINEPATH="" WINEDEBUG=-all exec "$wine" vsth-update.exe "$@") \
        </dev/null 2>"$scratch/headless.err"
}
headless_failed() {
    fail "vsth-update $1 ended with $2: $(cat "$scratch/headless.err")"
}

# The subsystem in the PE optional header: 3, a console program; 2, a window program.
zip_programs=("$scratch/player/vsth-update.exe" "$scratch/player/VsthDemoUpdater.exe")
python3 - "${zip_programs[@]}" <<'PYTHON' || fail "the zip's programs are not of their kinds"
import struct, sys
for path, wanted in zip(sys.argv[1:], (3, 2)):
    with open(path, "rb") as exe:
        head = exe.read(4096)
    pe = struct.unpack_from("<I", head, 0x3C)[0]
    subsystem = struct.unpack_from("<H", head, pe + 4 + 20 + 68)[0]
    if subsystem != wanted:
        sys.exit(f"{path}: subsystem {subsystem}, not {wanted}")
PYTHON

# Like its Linux build, it loads no library of Qt's GUI.
x86_64-w64-mingw32-objdump -p "$scratch/player/vsth-update.exe" >"$scratch/imports" ||
    fail "objdump cannot read vsth-update.exe"
grep -q 'DLL Name: Qt6Core.dll' "$scratch/imports" ||
    fail "vsth-update.exe imports no Qt library at all: $(grep 'DLL Name' "$scratch/imports")"
if grep -E 'DLL Name: Qt6(Gui|Widgets)' "$scratch/imports" >&2; then
    fail "vsth-update.exe imports a library of Qt's GUI"
fi

code=0
headless --version >"$scratch/version.out" || code=$?
[ "$code" -eq 0 ] || headless_failed --version "$code"
grep -q '^vsth-update: ' "$scratch/version.out" && grep -qF "update server: http://$host/" \
    "$scratch/version.out" || fail "vsth-update --version says: $(cat "$scratch/version.out")"

headless_dir=$WINEPREFIX/drive_c/Games/Vsth/Headless
mkdir -p "$headless_dir"
code=0
headless --dir 'C:\Games\Vsth\Headless' >"$scratch/headless.out" || code=$?
[ "$code" -eq 0 ] || headless_failed "into an empty folder" "$code"
diff -r -x Installer -x temp "$expected" "$headless_dir" >&2 ||
    fail "the headless updater's files differ from the wizard's"
cmp "$versions" "$headless_dir/Installer/installedversions.txt" >&2 ||
    fail "the headless updater's record differs from the wizard's"
headless_log=$headless_dir/Installer/installer_error.log.txt
[ -e "$headless_log" ] || fail "no error log in the headless updater's working folder"
[ ! -s "$headless_log" ] || fail "the headless updater's error log is not empty: $(cat "$headless_log")"
# The closing notes end the status text, naming where they were saved as Windows names it.
grep -qF 'saved as C:\Games\Vsth\Headless\Installer\install_notes_' "$scratch/headless.out" ||
    fail "the headless updater's output ends without its notes: $(cat "$scratch/headless.out")"

code=0
headless --json --dir 'C:\Games\Vsth\Headless' >"$scratch/events.out" || code=$?
[ "$code" -eq 0 ] || headless_failed "--json on an up-to-date folder" "$code"
python3 - "$scratch/events.out" <<'PYTHON' || fail "the --json events: $(cat "$scratch/events.out")"
import json, sys
events = []
with open(sys.argv[1], "rb") as out:
    for number, line in enumerate(out.read().decode("utf-8").split("\n")[:-1], 1):
        event = json.loads(line)
        if not isinstance(event, dict):
            sys.exit(f"line {number} is no JSON object: {line}")
        events.append(event)
finished = [e for e in events if e.get("event") == "run_finished"]
if len(finished) != 1 or finished[0]["failed"] or finished[0]["bytes_written"] != 0:
    sys.exit(f"an up-to-date folder's run finished as {finished}")
if events[-1] != {"event": "exit", "code": 0, "message": ""}:
    sys.exit(f"the last event is {events[-1]}")
PYTHON
diff -r -x Installer -x temp "$expected" "$headless_dir" >&2 ||
    fail "the headless updater's second run changed the installed files"
echo "vsth-update.exe installed under Wine into C:\\Games\\Vsth\\Headless\\ what the wizard installed" \
    "(exit code 0, the error log empty); --json on the same folder: $(wc -l <"$scratch/events.out")" \
    "events that parse, nothing written, exit code 0; --version: $(head -n 1 "$scratch/version.out" | tr -d '\r')"
