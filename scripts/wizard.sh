# Drives the updater's window on an X display from outside, the way a player clicks through it:
# the Prev, Next and Exit buttons are found in the window's pixels and clicked with xdotool, and
# each page is awaited until it has been drawn. Sourced by docs/screenshots.sh, by its Windows
# counterpart and by the Windows end-to-end test. The caller sets `scratch` (a folder for the
# captures) and `app` (the updater's process id), and defines `fail MESSAGE...`.

# Starts a virtual display of our own and points DISPLAY at it; sets xvfb to its process id.
start_display() {
    # Xvfb picks a free number and writes it to the descriptor it is given.
    Xvfb -displayfd 3 -screen 0 "${1:-1024x768x24}" -nolisten tcp 3>"$scratch/display" \
        2>"$scratch/xvfb.log" &
    xvfb=$!
    for _ in $(seq 100); do [ -s "$scratch/display" ] && break; sleep 0.1; done
    [ -s "$scratch/display" ] || fail "Xvfb did not start: $(cat "$scratch/xvfb.log")"
    export DISPLAY=":$(cat "$scratch/display")"
}

# Waits for the updater's window to be shown; sets win, and WIDTH and HEIGHT.
wait_for_window() {
    win=""
    for _ in $(seq 600); do
        win=$(xdotool search --onlyvisible --name '^Vestrahold Demo Updater$' 2>/dev/null | head -1) || true
        [ -n "$win" ] && break
        kill -0 "$app" 2>/dev/null || fail "the updater ended before its window opened"
        sleep 0.1
    done
    [ -n "$win" ] || fail "the updater's window did not open"
    # The window grows when the banners arrive, which may be after it opened (under Wine, well
    # after): its size counts once it has held for two seconds.
    local size="" held=0
    for _ in $(seq 240); do
        eval "$(xdotool getwindowgeometry --shell "$win")"   # WIDTH, HEIGHT (and X, Y)
        if [ "$size" = "${WIDTH}x$HEIGHT" ]; then
            held=$((held + 1))
            [ "$held" -ge 4 ] && break
        else
            size=${WIDTH}x$HEIGHT held=0
        fi
        sleep 0.5
    done
    # Away from the window, so that no button is drawn hovered.
    xdotool mousemove 1000 750
    sleep 1
    grab "$scratch/a.rgb"
    find_buttons
    # The window keeps its size, so the buttons and the bar above them stay where they are.
    band_top=$((row - 40)) band_end=$((row - 4))
}

# The window's pixels, raw, so that two captures can be compared byte for byte.
grab() { import -window "$win" -depth 8 "rgb:$1"; }

# Whether two captures show the same, apart from the band of the progress bar above the
# buttons (at rows band_top to band_end), which moves on its own while the bar is busy.
same() {
    local row_bytes=$((WIDTH * 3))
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

# The navigation buttons: the bottom strip of the window holds one row of pixels, just inside
# the buttons' top edge, where three long runs of one colour (Prev, Next, Exit) stand between
# two longer ones (the bar's background left and right of them). Sets row, and the left and right ends
# of each button.
find_buttons() {
    local strip=48 found
    found=$(convert -size "${WIDTH}x${HEIGHT}" -depth 8 "rgb:$scratch/a.rgb" \
        -crop "${WIDTH}x${strip}+0+$((HEIGHT - strip))" +repage txt:- | awk '
        function finish(   i, k, s) {
            if (found) return
            k = 0
            for (i = 1; i <= n; i++)
                if (stop[i] - start[i] + 1 >= 30) { k++; a[k] = start[i]; b[k] = stop[i] }
            if (k != 5) return
            s = ""
            for (i = 2; i <= 4; i++) s = s " " a[i] " " b[i]
            print row s; found = 1
        }
        /^#/ { next }
        {
            split($1, p, /[,:]/)
            if (p[2] != row) { finish(); row = p[2]; n = 0; last = "" }
            if ($3 != last) { n++; start[n] = p[1]; last = $3 }
            stop[n] = p[1]
        }
        END { finish() }')
    [ -n "$found" ] || fail "the Prev, Next and Exit buttons were not found"
    read -r row prev_l prev_r next_l next_r exit_l exit_r <<<"$found"
    row=$((row + HEIGHT - strip))
}

# Whether a button (left and right end) shows its label in black: enabled, not greyed out.
enabled() {
    local darkest
    darkest=$(convert -size "${WIDTH}x${HEIGHT}" -depth 8 "rgb:$scratch/a.rgb" \
        -crop "$(($2 - $1 - 8))x14+$(($1 + 4))+$((row + 3))" -colorspace gray \
        -format '%[fx:int(255*minima)]' info:)
    [ "$darkest" -lt 64 ]
}

click() {
    xdotool mousemove --window "$win" "$1" "$((row + 3))" click 1
    # Away from the window, so that no button is drawn hovered.
    xdotool mousemove 1000 750
}

# Clicks Next and waits for the page named $1 to be drawn.
next_page() {
    find_buttons
    enabled "$next_l" "$next_r" || fail "Next is not enabled on the page before $1"
    cp "$scratch/a.rgb" "$scratch/before.rgb"
    click $(((next_l + next_r) / 2))
    settle "$scratch/before.rgb"
}

# The installation runs on: Next comes back when it has finished.
wait_for_installation() {
    local tries
    for tries in $(seq 600); do
        find_buttons
        enabled "$next_l" "$next_r" && break
        [ "$tries" -lt 600 ] || fail "the installation did not finish within five minutes"
        kill -0 "$app" 2>/dev/null || fail "the updater ended during the installation"
        sleep 0.5
        grab "$scratch/a.rgb"
    done
    settle
}

# Exit ends the program.
click_exit() {
    find_buttons
    click $(((exit_l + exit_r) / 2))
    for _ in $(seq 50); do kill -0 "$app" 2>/dev/null || break; sleep 0.1; done
    if kill -0 "$app" 2>/dev/null; then fail "Exit did not end the updater"; fi
    app=""
}
