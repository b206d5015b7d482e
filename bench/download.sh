#!/usr/bin/env bash
# Throughput of the wizard's download code against curl, on one large file served by nginx on
# loopback: runs alternate, and the medians of five runs each are compared.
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
work=$root/build/bench/download
rm -rf "$work" && mkdir -p "$work/www"
# Random bytes, so that nothing on the way can take a short cut over zeros.
head -c $((size_mib * 1024 * 1024)) /dev/urandom >"$work/www/large.bin"

host=$(serve_on_free_port "$work/www" "$work/nginx")
trap 'demo/serve.sh stop "$work/nginx"; rm -rf "$work"' EXIT
url="http://$host/large.bin"

now() { date +%s.%N; }
ours=() theirs=() memory=()
for run in $(seq "$runs"); do
    rm -f "$work/ours.bin" "$work/curl.bin"
    read -r seconds peak < <(build/download_bench "$url" "$work/ours.bin")
    cmp -s "$work/www/large.bin" "$work/ours.bin" || { echo "our copy differs" >&2; exit 1; }
    ours+=("$seconds") memory+=("$peak")
    start=$(now)
    curl -s -o "$work/curl.bin" "$url"
    theirs+=("$(awk -v a="$start" -v b="$(now)" 'BEGIN { print b - a }')")
    printf 'run %d: ours %.3f s, curl %.3f s, our peak memory %d KiB\n' \
        "$run" "$seconds" "${theirs[-1]}" "$peak"
done

median() { printf '%s\n' "$@" | sort -g | sed -n "$((($# + 1) / 2))p"; }
ours_median=$(median "${ours[@]}")
curl_median=$(median "${theirs[@]}")
peak_max=$(printf '%s\n' "${memory[@]}" | sort -n | tail -n 1)
echo "download of $size_mib MiB, median of $runs:"
awk -v size="$size_mib" -v ours="$ours_median" -v curl="$curl_median" -v peak="$peak_max" 'BEGIN {
    printf "  ours %.3f s (%.0f MiB/s), curl %.3f s (%.0f MiB/s)\n", ours, size / ours, curl, size / curl
    printf "  throughput ratio ours/curl: %.2f\n", curl / ours
    printf "  our peak memory: %.1f MiB\n", peak / 1024
}'
