#!/usr/bin/env bash
# The whole program at scale: build/VsthDemoUpdater under a virtual display (Xvfb, no window
# manager) installs a generated update tree of many small files in sections, walked through
# its pages with xdotool as a new player would, against the section update engine alone
# (build/install_bench) on the same section file: the installation's time (from the click on
# Next that starts it to "Install Finished." in the status log) and the peak memory of each.
# nginx serves the tree on the program's built-in server host (127.0.0.1:8517 unless the
# build says otherwise), which must be free. Runs alternate; medians are compared.
#   bench/program.sh [FILES] [SECTIONS] [RUNS]   (default 100000 50 5)
# With BENCH_TREE naming a tree that bench/real-data.sh prepared, its files and section file
# are installed instead of generated ones, and FILES and SECTIONS are not used.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
# shellcheck source=scripts/packages.sh
. scripts/packages.sh
# shellcheck source=bench/common.sh
. bench/common.sh
# shellcheck disable=SC2086
require_packages $BUILD_PACKAGES nginx imagemagick python3 xvfb x11-utils xdotool time
build_project VsthDemoUpdater install_bench >/dev/null

files=${1:-100000}
sections=${2:-50}
runs=${3:-5}
host=$(sed -n 's/^UPDATER_SERVER_HOST:STRING=//p' build/CMakeCache.txt)
version=$(sed -n 's/^set(UPDATER_VERSION_STRING "\(.*\)")$/\1/p' CMakeLists.txt)
# Many small files live in memory (tmpfs): a disk that discards freed blocks at once takes
# minutes to remove 100,000 files, and its write-back would add noise to either side.
work=$(mktemp -d -p /dev/shm bench-program.XXXXXX)
xvfb="" app=""
cleanup() {
    [ -n "$app" ] && kill "$app" 2>/dev/null || true
    [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null || true
    demo/serve.sh stop "$work/nginx"
    rm -rf "$work"
}
mkdir -p "$work/lists"
trap cleanup EXIT

fail() {
    echo "program bench: $*" >&2
    [ -s "$work/app.err" ] && { echo "The updater's error output:" >&2; tail -n 20 "$work/app.err" >&2; }
    exit 1
}

# The update tree: the updater's own files and one section file listing every file.
base="http://$host/qzr/downloads_public/updater/"
tree=$work/www/qzr/downloads_public/updater
mkdir -p "$tree/sections"
real=${BENCH_TREE:-}
if [ -n "$real" ]; then
    files=$(cat "$real/lists/count")
    ln -s "$(realpath "$real/www")" "$tree/data"
    sed "s|@BASE@|${base}data/|g" "$real/lists/files.txt.in" >"$work/lists/files.txt"
    what="$files files ($(cat "$real/lists/about"))"
else
    make_file_tree "$tree" "$work/lists" "$files" 1024 "$sections" "$base"
    what="$files files of 1 KiB in $sections sections"
fi
cp "$work/lists/files.txt" "$tree/sections/files.txt"
printf '%s\r\n' "$version" >"$tree/version.txt"
printf '%s\r\n' "${base}sections/files.txt" >"$tree/filenames.txt"
printf 'Thank you for testing.\r\n' >"$tree/endnote.txt"
demo/serve.sh start "$work/www" "$host" "$work/nginx" ||
    fail "nginx could not listen on $host, the program's server host: is the demo running?"

# A display of our own: Xvfb picks a free number and writes it to the descriptor it is given.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
export DISPLAY=":$(cat "$work/display")"

# The navigation buttons, found in the window's pixels: the bottom strip holds one row, just
# inside the buttons' top edge, where three long runs of one colour (Prev, Next, Exit) stand
# between two longer ones. Sets row, and the left and right ends of Next and Exit.
find_buttons() {
    local strip=48 found
    import -window "$win" -depth 8 "rgb:$work/window.rgb"
    found=$(convert -size "${WIDTH}x${HEIGHT}" -depth 8 "rgb:$work/window.rgb" \
        -crop "${WIDTH}x${strip}+0+$((HEIGHT - strip))" +repage txt:- | awk '
        function finish(   i, k, s) {
            if (found) return
            k = 0
            for (i = 1; i <= n; i++)
                if (stop[i] - start[i] + 1 >= 30) { k++; a[k] = start[i]; b[k] = stop[i] }
            if (k != 5) return
            print row, a[3], b[3], a[4], b[4]; found = 1
        }
        /^#/ { next }
        {
            split($1, p, /[,:]/)
            if (p[2] != row) { finish(); row = p[2]; n = 0; last = "" }
            if ($3 != last) { n++; start[n] = p[1]; last = $3 }
            stop[n] = p[1]
        }
        END { finish() }')
    [ -n "$found" ] || return 1
    read -r row next_l next_r exit_l exit_r <<<"$found"
    row=$((row + HEIGHT - strip))
}

# Whether the button between x $1 and $2 shows its label in black: enabled, not greyed out.
enabled() {
    local darkest
    darkest=$(convert -size "${WIDTH}x${HEIGHT}" -depth 8 "rgb:$work/window.rgb" \
        -crop "$(($2 - $1 - 8))x14+$(($1 + 4))+$((row + 3))" -colorspace gray \
        -format '%[fx:int(255*minima)]' info:)
    [ "$darkest" -lt 64 ]
}

# Clicks Next (or Exit, $1) once it is enabled.
press() {
    for _ in $(seq 1200); do
        kill -0 "$app" 2>/dev/null || fail "the updater ended unexpectedly"
        if find_buttons; then
            if [ "$1" = next ] && enabled "$next_l" "$next_r"; then
                xdotool mousemove --window "$win" $(((next_l + next_r) / 2)) $((row + 3)) click 1
                return 0
            fi
            if [ "$1" = exit ] && enabled "$exit_l" "$exit_r"; then
                xdotool mousemove --window "$win" $(((exit_l + exit_r) / 2)) $((row + 3)) click 1
                return 0
            fi
        fi
        sleep 0.1
    done
    fail "$1 did not become enabled within two minutes"
}

# One run of the whole program into an empty install directory: sets `seconds` and `peak`.
program() {
    local player=$work/player log start
    rm -rf "$player" && mkdir -p "$player/Games/Vsth/Demo"
    log=$player/Games/Vsth/Demo/Installer/installer_status.log.txt
    (cd "$work" && HOME="$player" QT_QPA_PLATFORM=xcb exec /usr/bin/time -f '%M' -o "$work/time" \
        "$root/build/VsthDemoUpdater") >"$work/app.out" 2>"$work/app.err" &
    app=$!
    win=""
    for _ in $(seq 300); do
        # The start-up splash may still be up under the same title.
        for candidate in $(xdotool search --onlyvisible --name '^Vestrahold Demo Updater$' 2>/dev/null); do
            xprop -id "$candidate" WM_CLASS | grep -q SplashWindow || win=$candidate
        done
        [ -n "$win" ] && break
        kill -0 "$app" 2>/dev/null || fail "the updater ended before its window opened"
        sleep 0.1
    done
    [ -n "$win" ] || fail "the updater's window did not open"
    eval "$(xdotool getwindowgeometry --shell "$win")" # WIDTH, HEIGHT
    # Away from the buttons, so that none is drawn hovered.
    xdotool mousemove 1000 750
    press next # to the install directory
    sleep 0.5
    press next # to the options
    sleep 0.5
    press next # to the sections, which the program reads on its way there
    sleep 0.5
    press next # to the installation, which starts at once
    start=$(now)
    # The run ends when the status log is written with its last line; the log's time of change
    # says when, so that the bench looks only twice a second and takes little processor time
    # from the run it measures.
    while ! tail -c 200 "$log" 2>/dev/null | grep -q 'Install Finished\.'; do
        kill -0 "$app" 2>/dev/null || fail "the updater ended during the installation"
        sleep 0.5
    done
    seconds=$(awk -v a="$start" -v b="$(stat -c %.9Y "$log")" 'BEGIN { printf "%.3f\n", b - a }')
    press next # to the closing page
    sleep 0.5
    press exit
    for _ in $(seq 100); do kill -0 "$app" 2>/dev/null || break; sleep 0.1; done
    kill -0 "$app" 2>/dev/null && fail "Exit did not end the updater"
    wait "$app" || true
    app=""
    peak=$(tail -n 1 "$work/time")
    local got
    got=$(installed "$player/Games/Vsth/Demo")
    [ "$got" -eq "$files" ] || fail "the program installed $got files of $files"
}

# The files installed in the install directory $1, outside the updater's working folders.
installed() {
    find "$1" -type f -not -path "$1/Installer/*" -not -path "$1/temp/*" | wc -l
}

engine() {
    # The program's install directory, below a home folder of its own: every path the two
    # check and write has the same length and depth.
    local directory=$work/engine/Games/Vsth/Demo
    rm -rf "$work/engine" && mkdir -p "$directory"
    read -r seconds peak < <(build/install_bench "$directory/" "$work/lists/files.txt" 2>/dev/null | tail -n 1)
    local got
    got=$(installed "$directory")
    [ "$got" -eq "$files" ] || fail "the engine installed $got files of $files"
}

program_times=() program_peaks=() engine_times=() engine_peaks=()
echo "the whole program against the engine alone, $what, on loopback:"
for run in $(seq "$runs"); do
    for side in $(if [ $((run % 2)) = 1 ]; then echo engine program; else echo program engine; fi); do
        "$side"
        if [ "$side" = program ]; then
            program_times+=("$seconds") program_peaks+=("$peak")
        else
            engine_times+=("$seconds") engine_peaks+=("$peak")
        fi
    done
    printf '  run %d: program %.3f s, %.1f MiB; engine alone %.3f s, %.1f MiB\n' "$run" \
        "${program_times[-1]}" "$(awk -v k="${program_peaks[-1]}" 'BEGIN { print k / 1024 }')" \
        "${engine_times[-1]}" "$(awk -v k="${engine_peaks[-1]}" 'BEGIN { print k / 1024 }')"
done
awk -v program="$(median "${program_times[@]}")" -v engine="$(median "${engine_times[@]}")" \
    -v program_peak="$(largest "${program_peaks[@]}")" \
    -v engine_peak="$(largest "${engine_peaks[@]}")" -v runs="$runs" 'BEGIN {
    printf "median of %d: program %.3f s, engine alone %.3f s\n", runs, program, engine
    printf "  time ratio program / engine: %.2f (goal: at most 1.20)\n", program / engine
    printf "  peak memory: program %.1f MiB (goal: under 128 MiB), engine alone %.1f MiB\n",
        program_peak / 1024, engine_peak / 1024
}'
