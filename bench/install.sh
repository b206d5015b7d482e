#!/usr/bin/env bash
# Installing one section made of a large zip archive (2,000 entries, 1 GiB unpacked) served by
# nginx on loopback, through the section update engine, against `curl -s URL | bsdtar -xf -`
# on the same archive, both unpacking into memory (tmpfs), each with the other's tree removed:
# runs alternate, and the medians of five runs each are compared. Then
# the same install again, up to date, must write no file. A round trip other than 0 puts the
# latency proxy in between (RATE_MBIT per connection), for both sides.
#   bench/install.sh [ENTRIES] [ENTRY_KIB] [RTT_MS] [RATE_MBIT] [RUNS]
#   (default 2000 entries of 512 KiB, 0 50 5)
# With BENCH_ARCHIVE naming a zip archive (bench/real-data.sh prepares one of real game data),
# that archive is installed instead of a generated one, and ENTRIES and ENTRY_KIB are not used.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
# shellcheck source=scripts/packages.sh
. scripts/packages.sh
# shellcheck source=bench/common.sh
. bench/common.sh
# shellcheck disable=SC2086
require_packages $BUILD_PACKAGES nginx curl libarchive-tools python3 unzip
entries=${1:-2000}
entry_kib=${2:-512}
rtt=${3:-0}
rate=${4:-50}
runs=${5:-5}
archive=${BENCH_ARCHIVE:-}
if [ "$rtt" != 0 ]; then
    build_project install_bench latency_proxy >/dev/null
else
    build_project install_bench >/dev/null
fi
work=$root/build/bench/install
rm -rf "$work" && mkdir -p "$work/www"
if [ -n "$archive" ]; then
    # A link where the file system allows it: a real archive can take gigabytes.
    ln -f "$archive" "$work/www/big.zip" 2>/dev/null || cp "$archive" "$work/www/big.zip"
    echo "archive: $(du -m "$work/www/big.zip" | cut -f1) MiB," \
        "$(unzip -Z1 "$work/www/big.zip" | wc -l) entries ($archive)"
else
    make_archive "$work/www/big.zip" "" "$entries" "$entry_kib" >/dev/null
    echo "archive: $(du -m "$work/www/big.zip" | cut -f1) MiB, $entries entries of $entry_kib KiB"
fi

host=$(serve_on_free_port "$work/www" "$work/nginx")
# Both sides unpack into memory (tmpfs): the disk's write-back of one run would otherwise slow
# the next by seconds, whichever side it is.
out=$(mktemp -d -p /dev/shm bench-install.XXXXXX)
trap 'stop_proxy "$work"; demo/serve.sh stop "$work/nginx"; rm -rf "$work" "$out"' EXIT
if [ "$rtt" != 0 ]; then
    host=$(start_proxy "$host" "$work" "$rtt" "$rate")
    echo "through the latency proxy ($rtt ms round trip, $rate Mbit/s per connection)"
fi
# shellcheck disable=SC1003
printf '%s\r\n' NAME Bench FOLDER '\' URL "http://$host/" big.zip VERSION 1 END >"$work/big.txt"

ours=() theirs=() memory=()
run_ours() {
    local seconds peak
    read -r seconds peak < <(build/install_bench "$out/ours/" "$work/big.txt" 2>/dev/null | tail -n 1)
    ours+=("$seconds") memory+=("$peak")
}
run_theirs() {
    local start
    start=$(now)
    curl -s "http://$host/big.zip" | bsdtar -xf - -C "$out/theirs"
    theirs+=("$(since "$start")")
}
# The files of a tree outside the updater's working folder, by their digests.
digest() {
    (cd "$1" && find . -path ./Installer -prune -o -type f -print0 | sort -z | xargs -0r sha256sum) |
        sha256sum
}
digests=()
for run in $(seq "$runs"); do
    # Each side unpacks with nothing else unpacked in memory: on this machine a side that
    # found the other's tree of gigabytes beside it took about twice as long, whichever it
    # was. And each goes first in turn.
    if [ $((run % 2)) = 1 ]; then sides="ours theirs"; else sides="theirs ours"; fi
    for side in $sides; do
        rm -rf "$out/ours" "$out/theirs" && mkdir -p "$out/ours" "$out/theirs"
        "run_$side"
        [ "$run" = "$runs" ] && digests+=("$(digest "$out/$side")")
    done
    printf 'run %d: ours %.3f s, curl | bsdtar %.3f s, our peak memory %d KiB\n' \
        "$run" "${ours[-1]}" "${theirs[-1]}" "${memory[-1]}"
done
[ "${digests[0]}" = "${digests[1]}" ] || { echo "the trees differ" >&2; exit 1; }
if [ "$side" != ours ]; then
    # The up-to-date run below starts from our tree.
    rm -rf "$out/theirs" && mkdir -p "$out/ours"
    build/install_bench "$out/ours/" "$work/big.txt" >/dev/null 2>&1
fi

# Every entry up to date, but the section not on record (a new version, say): the archive is
# read through, and no file is written outside the working folder.
rm -f "$out/ours/Installer/installedversions.txt"
touch "$work/marker"
sleep 1
read -r again _ < <(build/install_bench "$out/ours/" "$work/big.txt" 2>/dev/null | tail -n 1)
written=$(find "$out/ours" -newer "$work/marker" -type f -not -path '*/Installer/*' | wc -l)

awk -v ours="$(median "${ours[@]}")" -v theirs="$(median "${theirs[@]}")" \
    -v peak="$(printf '%s\n' "${memory[@]}" | sort -n | tail -n 1)" -v again="$again" \
    -v written="$written" -v runs="$runs" 'BEGIN {
    printf "install of one archive, median of %d: ours %.3f s, curl | bsdtar %.3f s\n", runs, ours,
        theirs
    printf "  time ratio ours/bsdtar: %.2f (at most 1.0 is the target)\n", ours / theirs
    printf "  our peak memory: %.1f MiB\n", peak / 1024
    printf "  up-to-date re-run: %.3f s, files written: %d\n", again, written
}'
