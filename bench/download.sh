#!/usr/bin/env bash
# Throughput of the wizard's download code against curl, on one large file served by nginx on
# loopback: runs alternate (each run starts with the other side), both sides write into the
# same folder in memory (tmpfs), so that the disk's write-back delays neither, and the medians
# of five runs each are compared.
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
for run in $(seq "$runs"); do
    if [ $((run % 2)) = 1 ]; then run_ours; run_curl; else run_curl; run_ours; fi
    printf 'run %d: ours %.3f s, curl %.3f s, our peak memory %d KiB\n' \
        "$run" "${ours[-1]}" "${theirs[-1]}" "${memory[-1]}"
done

ours_median=$(median "${ours[@]}")
curl_median=$(median "${theirs[@]}")
peak_max=$(largest "${memory[@]}")
echo "download of $size_mib MiB, median of $runs:"
awk -v size="$size_mib" -v ours="$ours_median" -v curl="$curl_median" -v peak="$peak_max" 'BEGIN {
    printf "  ours %.3f s (%.0f MiB/s), curl %.3f s (%.0f MiB/s)\n", ours, size / ours, curl, size / curl
    printf "  throughput ratio ours/curl: %.2f\n", curl / ours
    printf "  our peak memory: %.1f MiB\n", peak / 1024
}'
