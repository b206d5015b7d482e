#!/usr/bin/env bash
# First install of many small plain files in one section through the section update engine,
# against curl (one process, one transfer after the other over a kept-alive connection),
# curl --parallel --parallel-max 8 and aria2c -j8 on the same addresses: runs alternate, and
# the medians are compared with the fastest of the three. By default through the latency proxy
# (a 40 ms round trip, 50 Mbit/s per connection); a round trip of 0 talks to nginx directly.
#   bench/files.sh [FILES] [RTT_MS] [RATE_MBIT] [RUNS]   (default 2000 40 50 3)
# With BENCH_TREE naming a tree that bench/real-data.sh prepared (its www/ is served as it is,
# its lists/ hold the section file and the curl and aria2c lists for the address @BASE@), that
# tree is installed instead of generated files, and FILES is not used.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
# shellcheck source=scripts/packages.sh
. scripts/packages.sh
# shellcheck source=bench/common.sh
. bench/common.sh
# shellcheck disable=SC2086
require_packages $BUILD_PACKAGES nginx curl aria2 python3
build_project install_bench latency_proxy >/dev/null

files=${1:-2000}
tree=${BENCH_TREE:-}
[ -n "$tree" ] && files=$(cat "$tree/lists/count")
rtt=${2:-40}
rate=${3:-50}
runs=${4:-3}
# Many small files live in memory (tmpfs): a disk that discards freed blocks at once takes
# minutes to remove 100,000 files, and its write-back would add noise to either side.
work=$(mktemp -d -p /dev/shm bench-files.XXXXXX)
mkdir -p "$work/www" "$work/lists"
host=$(serve_on_free_port "${tree:-$work}/www" "$work/nginx")
trap 'stop_proxy "$work"; demo/serve.sh stop "$work/nginx"; rm -rf "$work"' EXIT
if [ "$rtt" != 0 ]; then
    host=$(start_proxy "$host" "$work" "$rtt" "$rate")
    link="through the latency proxy ($rtt ms round trip, $rate Mbit/s per connection)"
else
    link="on loopback"
fi
if [ -n "$tree" ]; then
    for list in files.txt curl.config aria2.input; do
        sed "s|@BASE@|http://$host/|g" "$tree/lists/$list.in" >"$work/lists/$list"
    done
    what="$files files ($(cat "$tree/lists/about"))"
else
    make_file_tree "$work/www" "$work/lists" "$files" 1024 1 "http://$host/"
    what="$files files of 1 KiB in one section"
fi

tools=(ours curl parallel aria2c)
declare -A label=([ours]="ours" [curl]="curl" [parallel]="curl --parallel 8"
    [aria2c]="aria2c -j8")
declare -A times=() requests=() connections=()
peaks=()

# Runs one tool into an empty folder and notes its time, the requests nginx logged and the
# connections the proxy accepted.
measure() {
    local tool=$1 out=$work/out start logged accepted peak=""
    rm -rf "$out" && mkdir -p "$out"
    logged=$(wc -l <"$work/nginx/access.log")
    accepted=$( [ -s "$work/proxy.stats" ] && awk '$1 == "accepted" { print $2 }' "$work/proxy.stats" || echo 0)
    start=$(now)
    case $tool in
    ours) read -r _ peak < <(build/install_bench "$out/" "$work/lists/files.txt" 2>/dev/null | tail -n 1) ;;
    curl) (cd "$out" && curl -s --create-dirs --config "$work/lists/curl.config") ;;
    parallel) (cd "$out" && curl -s --create-dirs --parallel --parallel-max 8 --config "$work/lists/curl.config" 2>/dev/null) ;;
    aria2c) aria2c -q -j8 --dir "$out" -i "$work/lists/aria2.input" --file-allocation=none \
        --auto-file-renaming=false --allow-overwrite=true ;;
    esac
    times[$tool]+=" $(since "$start")"
    [ -n "$peak" ] && peaks+=("$peak")
    local got
    if [ -n "$tree" ]; then
        got=$(find "$out" -type f -not -path "$out/Installer/*" | wc -l)
    else
        got=$(find "$out" -type f -name "*.bin" | wc -l)
    fi
    [ "$got" -eq "$files" ] || { echo "$tool wrote $got files of $files" >&2; exit 1; }
    if [ "$rtt" != 0 ]; then
        proxy_bytes "$work" >/dev/null
        connections[$tool]+=" $(($(awk '$1 == "accepted" { print $2 }' "$work/proxy.stats") - accepted))"
    fi
    requests[$tool]+=" $(($(wc -l <"$work/nginx/access.log") - logged))"
}

echo "$what, first install, $link:"
for run in $(seq "$runs"); do
    line="  run $run:"
    # Each run starts with the next tool, so that no tool always follows the same one.
    for i in 0 1 2 3; do
        tool=${tools[$(((run - 1 + i) % 4))]}
        measure "$tool"
        line+=" ${label[$tool]} $(echo "${times[$tool]}" | awk '{ print $NF }') s,"
    done
    echo "${line%,}"
done

fastest="" best=""
for tool in curl parallel aria2c; do
    # shellcheck disable=SC2086
    m=$(median ${times[$tool]})
    if [ -z "$best" ] || awk -v a="$m" -v b="$best" 'BEGIN { exit !(a < b) }'; then
        best=$m fastest=$tool
    fi
done
echo "median of $runs:"
for tool in "${tools[@]}"; do
    # shellcheck disable=SC2086
    extra="$(median ${requests[$tool]}) requests"
    # shellcheck disable=SC2086
    [ "$rtt" != 0 ] && extra+=" over $(median ${connections[$tool]}) connections"
    # shellcheck disable=SC2086
    printf '  %-22s %8.3f s  (%s)\n' "${label[$tool]}" "$(median ${times[$tool]})" "$extra"
done
# shellcheck disable=SC2086
awk -v ours="$(median ${times[ours]})" -v best="$best" -v name="${label[$fastest]}" \
    -v peak="$(largest "${peaks[@]}")" 'BEGIN {
    printf "  time ratio ours / fastest (%s): %.2f (goal: at most 1.00)\n", name, ours / best
    printf "  our peak memory: %.1f MiB (goal: under 128 MiB)\n", peak / 1024
}'
