#!/usr/bin/env bash
# Takes a picture of each of the updater's six pages into docs/pages/, the way a new player goes
# through them: under a virtual display (Xvfb, no window manager), against the demo update
# server, into an empty install directory, clicking Next with xdotool. Then the directory page
# of a player whose install folder does not exist yet, the box that says that the update server
# cannot be reached, with the keyboard alone (Return) the selection page over a long tree of
# sections, a run in which a section fails, a run under way, and the whole screen of 1366 x 768
# at scale 1.5 with the window fitted to it.
#   docs/screenshots.sh [BUILD_DIR]     (build/ by default, as the demo command uses)
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/packages.sh

# shellcheck disable=SC2086
require_packages $BUILD_PACKAGES $SERVER_PACKAGES xvfb xdotool

build=${1:-build}
# As the demo does: the tree is signed with the demo's key, and the updater trusts that key.
if [ "$build" = build ]; then
    build_project demo_tree
    TRUSTED_KEY=$(sed -n 2p build/demo/key/minisign.pub) build_project VsthDemoUpdater
else
    cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    cmake --build "$build" --parallel "$(nproc)" --target demo_tree
    cmake -S . -B "$build" -DUPDATER_TRUSTED_KEY="$(sed -n 2p "$build/demo/key/minisign.pub")" \
        >/dev/null
    cmake --build "$build" --parallel "$(nproc)" --target VsthDemoUpdater
fi
host=$(sed -n 's/^UPDATER_SERVER_HOST:STRING=//p' "$build/CMakeCache.txt")
out=docs/pages
mkdir -p "$out"
# The buttons found in the window's pixels and clicked, as the Windows pictures do; the
# captures below, which follow the window's size as the banners arrive, are this script's own.
# shellcheck source=scripts/wizard.sh
. scripts/wizard.sh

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

# A display of our own, of the given size: Xvfb picks a free number and writes it to the
# descriptor it is given.
start_display() {
    : >"$scratch/display"
    Xvfb -displayfd 3 -screen 0 "$1x24" -nolisten tcp 3>"$scratch/display" 2>"$scratch/xvfb.log" &
    xvfb=$!
    for _ in $(seq 100); do [ -s "$scratch/display" ] && break; sleep 0.1; done
    [ -s "$scratch/display" ] || fail "Xvfb did not start: $(cat "$scratch/xvfb.log")"
    export DISPLAY=":$(cat "$scratch/display")"
}

stop_display() {
    kill "$xvfb" 2>/dev/null || true
    wait "$xvfb" 2>/dev/null || true
    xvfb=""
}

# Starts the updater for a new player (a home folder whose default install directory exists
# and is empty, unless `missing_dir` is set), with the given environment settings, and waits for
# its window: sets app, win, WIDTH and HEIGHT.
players=0
updater=$(realpath "$build/VsthDemoUpdater")
start_updater() {
    players=$((players + 1))
    player="$scratch/player$players"
    mkdir -p "$player/Games/Vsth"
    [ -n "${missing_dir:-}" ] || mkdir -p "$player/Games/Vsth/Demo"
    (cd "$scratch" && exec env HOME="$player" QT_QPA_PLATFORM=xcb "$@" "$updater") \
        >"$scratch/app.out" 2>"$scratch/app.err" &
    app=$!
    win=""
    for _ in $(seq 300); do
        # The start-up splash may still be up under the same title.
        for candidate in $(xdotool search --onlyvisible --pid "$app" --name '^Vestrahold Demo Updater$' 2>/dev/null); do
            xprop -id "$candidate" WM_CLASS | grep -q SplashWindow || win=$candidate
        done
        [ -n "$win" ] && break
        kill -0 "$app" 2>/dev/null || fail "the updater ended before its window opened"
        sleep 0.1
    done
    [ -n "$win" ] || fail "the updater's window did not open"
    # The window opens at once and grows when the banners arrive: wait until its size has
    # stayed the same for two seconds.
    local size="" last="" still=0
    for _ in $(seq 300); do
        size=$(xdotool getwindowgeometry "$win" | sed -n 's/.*Geometry: //p')
        if [ "$size" = "$last" ]; then still=$((still + 1)); else still=0; fi
        [ "$still" -ge 20 ] && break
        last=$size
        sleep 0.1
    done
    eval "$(xdotool getwindowgeometry --shell "$win")"   # WIDTH, HEIGHT (and X, Y: 0, 0)
}

stop_updater() {
    kill "$app" 2>/dev/null || true
    wait "$app" 2>/dev/null || true
    app=""
}

start_display 1024x768
start_updater

# The window's pixels, raw, so that two captures can be compared byte for byte. The window
# grows when the banners arrive (in a signed build, once the options page has checked the
# release), so its size is read each time.
grab() {
    eval "$(xdotool getwindowgeometry --shell "$win")"
    import -window "$win" -depth 8 "rgb:$1"
}

# Whether two captures show the same, apart from the band of the progress bar above the
# buttons (at rows band_top to band_end), which moves on its own while the bar is busy.
same() {
    local row_bytes=$((WIDTH * 3)) band_top=$((HEIGHT - band_top_gap))
    local band_end=$((HEIGHT - band_end_gap))
    [ "$(stat -c %s "$1")" = "$(stat -c %s "$2")" ] &&
        cmp -s -n "$((band_top * row_bytes))" "$1" "$2" &&
        cmp -s -i "$((band_end * row_bytes))" "$1" "$2"
}

# Waits until the window differs from the capture $1 (when given) and then stays the same for
# half a second: the page has been activated and drawn.
settle() {
    local before=${1:-} tries=0
    grab "$scratch/a.rgb"
    if [ -n "$before" ]; then
        while same "$before" "$scratch/a.rgb"; do
            tries=$((tries + 1))
            [ "$tries" -lt 1200 ] || fail "the window did not change within two minutes"
            kill -0 "$app" 2>/dev/null || fail "the updater ended unexpectedly"
            sleep 0.1
            grab "$scratch/a.rgb"
        done
    fi
    tries=0
    while true; do
        sleep 0.5
        grab "$scratch/b.rgb"
        same "$scratch/a.rgb" "$scratch/b.rgb" && break
        tries=$((tries + 1))
        [ "$tries" -lt 240 ] || fail "the window did not come to rest within two minutes"
        mv "$scratch/b.rgb" "$scratch/a.rgb"
    done
}

# Return goes on from a page whose Next is enabled, as a keyboard user does.
next_by_key() {
    cp "$scratch/a.rgb" "$scratch/before.rgb"
    xdotool key --window "$win" Return
    settle "$scratch/before.rgb"
}

save() {
    convert -size "${WIDTH}x${HEIGHT}" -depth 8 "rgb:$scratch/a.rgb" -strip \
        -define png:exclude-chunks=date,time "$out/$1.png"
    echo "docs/pages/$1.png"
}

next_page() {
    find_buttons
    enabled "$next_l" "$next_r" || fail "Next is not enabled on the page before $1"
    cp "$scratch/a.rgb" "$scratch/before.rgb"
    click $(((next_l + next_r) / 2))
    settle "$scratch/before.rgb"
}

xdotool mousemove 1000 750
sleep 1
grab "$scratch/a.rgb"
find_buttons
# The buttons and the bar above them keep their distance from the window's bottom.
band_top_gap=$((HEIGHT - (row - 40))) band_end_gap=$((HEIGHT - (row - 4)))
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
# The same moment, named for the bar's last text: every section went well.
save 5-installation-finished
next_page closing
save 6-closing

# Exit ends the program.
find_buttons
click $(((exit_l + exit_r) / 2))
for _ in $(seq 50); do kill -0 "$app" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$app" 2>/dev/null; then fail "Exit did not end the updater"; fi
app=""

# A new player whose install folder does not exist yet: the page says so and offers to make it.
missing_dir=1 start_updater
xdotool mousemove 1000 750
grab "$scratch/a.rgb"
find_buttons
band_top_gap=$((HEIGHT - (row - 40))) band_end_gap=$((HEIGHT - (row - 4)))
settle
next_page directory
save 2-directory-missing
stop_updater

# The update server gone before the options page asks it: the box says so, with Retry and Exit.
# It stands over the window (no window manager places it), so the picture is the screen's
# pixels where the window is.
start_updater
xdotool mousemove 1000 750
grab "$scratch/a.rgb"
find_buttons
band_top_gap=$((HEIGHT - (row - 40))) band_end_gap=$((HEIGHT - (row - 4)))
settle
next_page directory
demo/serve.sh stop "$scratch/nginx"
find_buttons
click $(((next_l + next_r) / 2))
boxes=0
for _ in $(seq 300); do
    boxes=$(xdotool search --onlyvisible --pid "$app" --name '^Vestrahold Demo Updater$' 2>/dev/null |
        wc -l)
    [ "$boxes" -ge 2 ] && break
    kill -0 "$app" 2>/dev/null || fail "the updater ended instead of saying that the server is gone"
    sleep 0.1
done
[ "$boxes" -ge 2 ] || fail "no box said that the update server cannot be reached"
sleep 1
import -window root -crop "${WIDTH}x${HEIGHT}+0+0" -strip -define png:exclude-chunks=date,time \
    "$out/3-options-server-unreachable.png"
echo "docs/pages/3-options-server-unreachable.png"
stop_updater

# A long tree: the demo's sections and a file of many more, some with long names, served in
# place of the demo tree. The rows stay at the top, every "What's this?" button in view.
long="$scratch/www-long"
cp -r "$build/demo/www" "$long"
sections="$long/qzr/downloads_public/updater/sections"
{
    for part in "Harbour district" "Fortress of the northern pass, with its siege engines, \
the ramparts and the tunnels below the keep" "Lighthouse"; do
        printf 'NAME\r\n%s\r\nDESC\r\nA map of the demo.\r\nENDDESC\r\nVERSION\r\n1\r\n' "$part"
        for detail in "Day and night skies" "Weather: rain, fog and the storms that come in from \
the sea in the evening" "Voices"; do
            printf 'NAME\r\n%s (%s)\r\nDESC\r\nPart of %s.\r\nENDDESC\r\nVERSION\r\n1\r\nEND\r\n' \
                "$detail" "${part%%,*}" "${part%%,*}"
        done
        printf 'END\r\n'
    done
} >"$sections/maps.txt"
printf 'http://%s/qzr/downloads_public/updater/sections/maps.txt\r\n' "$host" \
    >>"$long/qzr/downloads_public/updater/filenames.txt"
demo/serve.sh start "$long" "$host" "$scratch/nginx"
start_updater
xdotool windowfocus --sync "$win"
band_top_gap=$HEIGHT band_end_gap=$HEIGHT
settle
next_by_key
next_by_key
next_by_key
save 4-sections-long-tree

# A run in which a section fails: the demo tree with one of its files gone from the server.
# The bar ends with the errors.
stop_updater
broken="$scratch/www-broken"
cp -r "$build/demo/www" "$broken"
rm "$broken/qzr/downloads_public/updater/files/game/settings.ini"
demo/serve.sh start "$broken" "$host" "$scratch/nginx"
start_updater
xdotool mousemove 1000 750
grab "$scratch/a.rgb"
find_buttons
band_top_gap=$((HEIGHT - (row - 40))) band_end_gap=$((HEIGHT - (row - 4)))
settle
next_page directory
next_page options
next_page sections
next_page installation
wait_for_installation
save 5-installation-failed

# A run under way, from a server that sends slowly: the bar's one line with the path shortened,
# and beside it the section of those that change, the share of the bytes and the time left.
stop_updater
demo/serve.sh start "$build/demo/www" "$host" "$scratch/nginx" 300k
start_updater
xdotool mousemove 1000 750
grab "$scratch/a.rgb"
find_buttons
band_top_gap=$((HEIGHT - (row - 40))) band_end_gap=$((HEIGHT - (row - 4)))
settle
next_page directory
next_page options
next_page sections
find_buttons
click $(((next_l + next_r) / 2))
# Long enough for the pace and the time left to be told, well before the end.
sleep 6
grab "$scratch/a.rgb"
save 5-installation-running

# At scale 1.5 on a screen of 1366 x 768: the window fits the screen, the page area scrolls,
# and the bar and the buttons stay in view. The picture is the whole screen.
stop_updater
stop_display
demo/serve.sh start "$build/demo/www" "$host" "$scratch/nginx"
start_display 1366x768
start_updater QT_SCALE_FACTOR=1.5
xdotool windowfocus --sync "$win"
settle
next_by_key
next_by_key
next_by_key
import -window root -strip -define png:exclude-chunks=date,time "$out/scale-1.5-1366x768.png"
echo "docs/pages/scale-1.5-1366x768.png"
stop_updater
