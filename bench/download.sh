#!/usr/bin/env bash
# Throughput of the wizard's download code against curl, on one large file served by nginx on
# loopback: runs alternate (each run starts with another side), both sides write into the
# same folder in memory (tmpfs), so that the disk's write-back delays neither, and the medians
# of five runs each are compared. The ceiling is measured in the same runs: curl receiving the
# file into /dev/null, plus dd writing the same bytes into the same folder.
#   bench/download.sh [SIZE_MIB]   (default 1024)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
# shellcheck source=scripts/packages.sh
. scripts/packages.sh
# shellcheck source=bench/common.sh
. bench/common.sh
require_packages $BUILD_PACKAGES nginx curl
build_project download_bench >/dev/null

size_mib=${1:-1024}
runs=5
work=$(mktemp -d -p /dev/shm bench-download.XXXXXX)
mkdir -p "$work/www"
# Random bytes, so that nothing on the way can take a short cut over zeros.
head -c $((size_mib * 1024 * 1024)) /dev/urandom >"$work/www/large.bin"

host=$(serve_on_free_port "$work/www" "$work/nginx")
trap 'demo/serve.sh stop "$work/nginx"; rm -rf "$work"' EXIT
url="http://$host/large.bin"

ours=() theirs=() memory=()
run_ours() {
    read -r seconds peak < <(build/download_bench "$url" "$work/copy.bin")
    cmp -s "$work/www/large.bin" "$work/copy.bin" || { echo "our copy differs" >&2; exit 1; }
    rm -f "$work/copy.bin"
    ours+=("$seconds") memory+=("$peak")
}
run_curl() {
    local start
    start=$(now)
    curl -s -o "$work/copy.bin" "$url"
    theirs+=("$(since "$start")")
    rm -f "$work/copy.bin"
}
receiving=() writing=()
run_receive() {
    local start
    start=$(now)
    curl -s -o /dev/null "$url"
    receiving+=("$(since "$start")")
}
run_write() {
    local start
    start=$(now)
    dd if="$work/www/large.bin" of="$work/copy.bin" bs=1M status=none
    writing+=("$(since "$start")")
    rm -f "$work/copy.bin"
}
sides=(run_ours run_curl run_receive run_write)
for run in $(seq "$runs"); do
    for i in 0 1 2 3; do "${sides[$(((run + i) % 4))]}"; done
    printf 'run %d: ours %.3f s, curl %.3f s, curl to /dev/null %.3f s, dd %.3f s, our peak memory %d KiB\n' \
        "$run" "${ours[-1]}" "${theirs[-1]}" "${receiving[-1]}" "${writing[-1]}" "${memory[-1]}"
done

ours_median=$(median "${ours[@]}")
curl_median=$(median "${theirs[@]}")
peak_max=$(largest "${memory[@]}")
echo "download of $size_mib MiB, median of $runs:"
awk -v size="$size_mib" -v ours="$ours_median" -v curl="$curl_median" -v peak="$peak_max" \
    -v receive="$(median "${receiving[@]}")" -v write="$(median "${writing[@]}")" 'BEGIN {
    printf "  ours %.3f s (%.0f MiB/s), curl %.3f s (%.0f MiB/s)\n", ours, size / ours, curl, size / curl
    printf "  throughput ratio ours/curl: %.2f (goal: at least 1.00)\n", curl / ours
    printf "  ceiling: curl to /dev/null %.3f s + dd %.3f s = %.3f s; ours / ceiling: %.2f (goal: at most 1.10)\n",
        receive, write, receive + write, ours / (receive + write)
    printf "  our peak memory: %.1f MiB\n", peak / 1024
}'
