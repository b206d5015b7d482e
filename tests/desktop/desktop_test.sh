#!/usr/bin/env bash
# Runs the real updater on a virtual display (Xvfb, no window manager) inside a D-Bus session
# of its own with the accessibility bus, against the demo update tree served by nginx on a free
# loopback port, and walks it with wizard_walk.py.
#   desktop_test.sh MODE PROGRAM DESKTOP_ENTRY VERSION PUBLISH [SCREEN [SCALE]]
# MODE is a walk of wizard_walk.py; SCREEN is WIDTHxHEIGHT (1280x1024 by default). PUBLISH is
# the studio's tool: the "sizes" and "progress" walks serve a release signed as the demo's is,
# and the program trusts its key.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
mode=$1 program=$2 entry=$3 version=$4 publish=$5 screen=${6:-1280x1024} scale=${7:-1}
scratch=$(mktemp -d)
xvfb=""
cleanup() {
    [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null || true
    "$root/demo/serve.sh" stop "$scratch/nginx"
    rm -rf "$scratch"
}
trap cleanup EXIT

signing=()
case $mode in sizes | progress) signing=("$publish" "$scratch/keys") ;; esac
# The walks that watch an installation run need one that lasts a few seconds.
rate=0
case $mode in screen-reader | progress | failure) rate=400k ;; esac
# A loopback port that is free now; nginx refuses to start on a taken one.
host=""
for _ in 1 2 3 4 5; do
    candidate="127.0.0.1:$((20000 + RANDOM % 30000))"
    "$root/demo/make-tree.sh" "$scratch/www" "$candidate" "$version" "${signing[@]}" >/dev/null
    if "$root/demo/serve.sh" start "$scratch/www" "$candidate" "$scratch/nginx" "$rate" 2>/dev/null; then
        host=$candidate
        break
    fi
done
[ -n "$host" ] || { echo "nginx did not start" >&2; exit 1; }
if [ ${#signing[@]} -gt 0 ]; then
    export UPDATER_TEST_KEY
    UPDATER_TEST_KEY=$(sed -n 2p "$scratch/keys/minisign.pub")
fi

Xvfb -displayfd 3 -screen 0 "${screen}x24" -nolisten tcp 3>"$scratch/display" 2>"$scratch/xvfb.log" &
xvfb=$!
for _ in $(seq 100); do [ -s "$scratch/display" ] && break; sleep 0.1; done
[ -s "$scratch/display" ] || { echo "Xvfb did not start: $(cat "$scratch/xvfb.log")" >&2; exit 1; }

# A new player: a home folder whose default install directory exists and is empty.
mkdir -p "$scratch/player/Games/Vsth/Demo"
export DISPLAY=":$(cat "$scratch/display")" HOME="$scratch/player" UPDATER_TEST_HOST="$host"
export QT_QPA_PLATFORM=xcb QT_SCALE_FACTOR="$scale" QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
export XDG_RUNTIME_DIR="$scratch/runtime"
# The walks that stop, start and change the server find it here.
export DEMO_SERVE="$root/demo/serve.sh" DEMO_WWW="$scratch/www" DEMO_NGINX="$scratch/nginx"
export DEMO_RATE=$rate
mkdir -m 700 "$XDG_RUNTIME_DIR"
walk=(dbus-run-session -- /usr/bin/python3 "$here/wizard_walk.py" "$mode" "$program" "$entry"
      "$scratch/player/Games/Vsth/Demo/")
if [ "$mode" = folders ]; then
    # A folder that refuses writes even to root: a read-only bind mount, in a mount namespace
    # of the walk's own. Where namespaces are not allowed, sysfs, which makes no files for
    # anybody.
    readonly_dir="$scratch/player/Games/ReadOnly"
    mkdir -p "$readonly_dir"
    export READONLY_DIR=$readonly_dir
    # shellcheck disable=SC2016
    if unshare -m --propagation private true 2>/dev/null; then
        exec_walk='mount --bind "$READONLY_DIR" "$READONLY_DIR" &&
            mount -o remount,bind,ro "$READONLY_DIR" && exec "$@"'
        unshare -m --propagation private sh -c "$exec_walk" walk "${walk[@]}"
        exit
    fi
    export READONLY_DIR=/sys/kernel
fi
# Debian's Python, which has the GObject bindings, whatever else comes first on the path.
"${walk[@]}"
