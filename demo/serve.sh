#!/usr/bin/env bash
# Starts or stops nginx serving a folder on a loopback address, without root.
#   serve.sh start ROOT HOST:PORT SCRATCH [RATE]
#       (SCRATCH receives the config, pid, logs, temp files; RATE, in nginx's form, "400k" say,
#       bounds each response's pace, so that a run lasts long enough to be watched)
#   serve.sh stop SCRATCH
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
nginx=$(command -v nginx || echo /usr/sbin/nginx)

case "${1:-}" in
start)
    root=$(realpath "$2") listen=$3 scratch=$(realpath -m "$4") rate=${5:-0}
    mkdir -p "$scratch"
    "$0" stop "$scratch"
    user=""
    # A master started by root would hand its workers to "nobody", who may not read the tree.
    [ "$(id -u)" -eq 0 ] && user="user $(id -un) $(id -gn);"
    sed -e "s|@USER@|$user|" -e "s|@SCRATCH@|$scratch|g" -e "s|@ROOT@|$root|" \
        -e "s|@LISTEN@|$listen|" -e "s|@RATE@|$rate|" "$here/nginx.conf.in" >"$scratch/nginx.conf"
    if ! "$nginx" -p "$scratch" -e "$scratch/error.log" -c "$scratch/nginx.conf" 2>"$scratch/start.log"; then
        echo "nginx could not serve $root on $listen:" >&2
        cat "$scratch/start.log" >&2
        exit 1
    fi
    ;;
stop)
    pidfile=$(realpath -m "$2")/nginx.pid
    if [ -s "$pidfile" ]; then
        pid=$(cat "$pidfile")
        if kill "$pid" 2>/dev/null; then
            # nginx removes its pid file once it has stopped.
            for _ in $(seq 50); do [ -e "$pidfile" ] || break; sleep 0.1; done
        fi
        rm -f "$pidfile"
    fi
    ;;
*)
    echo "usage: $0 start ROOT HOST:PORT SCRATCH [RATE] | stop SCRATCH" >&2
    exit 2
    ;;
esac
