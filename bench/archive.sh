#!/usr/bin/env bash
# A large zip archive (2,000 entries, 1 GiB unpacked) installed as one section through the
# latency proxy (a 40 ms round trip, 50 Mbit/s per connection), then updated after one entry
# changed, against downloading the archive again with curl: the bytes the proxy carried, the
# times and our peak memory. The updates alternate between the two versions of the archive,
# each a one-entry change, and alternate with curl's downloads; medians are compared.
# Last, an up-to-date run: the same archive under a new section version, where only the
# central directory needs to travel.
#   bench/archive.sh [ENTRIES] [ENTRY_KIB] [RTT_MS] [RATE_MBIT] [RUNS]
#   (default 2000 512 40 50 3; at 50 Mbit/s every whole download takes over two minutes)
# With BENCH_ARCHIVE naming a zip archive (bench/real-data.sh prepares one of real game data),
# that archive is the first version, and the second is the same with one stored entry's bytes
# changed; ENTRIES and ENTRY_KIB are not used.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
# shellcheck source=scripts/packages.sh
. scripts/packages.sh
# shellcheck source=bench/common.sh
. bench/common.sh
# shellcheck disable=SC2086
require_packages $BUILD_PACKAGES nginx curl unzip python3
build_project install_bench latency_proxy >/dev/null

entries=${1:-2000}
entry_kib=${2:-512}
rtt=${3:-40}
rate=${4:-50}
runs=${5:-3}
work=$root/build/bench/archive
# curl's copies go to memory, so that the disk's write-back does not slow one side only.
copies=$(mktemp -d -p /dev/shm bench-archive.XXXXXX)
rm -rf "$work" && mkdir -p "$work/www" "$work/install"
# One line per version: the changed entry's name, its compressed size, the directory's size.
if [ -n "${BENCH_ARCHIVE:-}" ]; then
    # A link where the file system allows it: a real archive can take gigabytes.
    ln -f "$BENCH_ARCHIVE" "$work/v1.zip" 2>/dev/null || cp "$BENCH_ARCHIVE" "$work/v1.zip"
    mapfile -t info < <(change_one_entry "$work/v1.zip" "$work/v2.zip")
    what="$(unzip -Z1 "$work/v1.zip" | wc -l) entries ($BENCH_ARCHIVE)"
else
    mapfile -t info < <(make_archive "$work/v1.zip" "$work/v2.zip" "$entries" "$entry_kib")
    what="$entries entries of $entry_kib KiB"
fi
read -r changed _ <<<"${info[0]}"
echo "archive: $(du -m "$work/v1.zip" | cut -f1) MiB packed, $what," \
    "one entry changed between its two versions ($changed)"

host=$(serve_on_free_port "$work/www" "$work/nginx")
trap 'stop_proxy "$work"; demo/serve.sh stop "$work/nginx"; rm -rf "$work" "$copies"' EXIT
host=$(start_proxy "$host" "$work" "$rtt" "$rate")

# Serves version $1 (1 or 2) of the archive under one name, and writes the section file
# that installs it as the section's version $2.
publish() {
    ln -f "$work/v$1.zip" "$work/www/big.zip"
    printf '%s\r\n' NAME Bench FOLDER '\' URL "http://$host/" big.zip VERSION "$2" END \
        >"$work/big.txt"
}

# Runs a command and sets `seconds` and `bytes`, what the proxy passed on to it.
measured() {
    local before start
    before=$(proxy_bytes "$work")
    start=$(now)
    "$@"
    seconds=$(since "$start")
    bytes=$(($(proxy_bytes "$work") - before))
}

ours() {
    read -r _ peak < <(build/install_bench "$work/install/" "$work/big.txt" 2>/dev/null | tail -n 1)
}

download() {
    curl -s -o "$copies/big.zip" "http://$host/big.zip"
    rm -f "$copies/big.zip"
}

publish 1 1
measured ours
first_seconds=$seconds first_bytes=$bytes peaks=("$peak")
measured download
first_curl=$seconds
printf 'first install: ours %.3f s, %d bytes; curl of the archive %.3f s\n' \
    "$first_seconds" "$first_bytes" "$first_curl"

updates=() update_bytes=() downloads=() bounds=()
for run in $(seq "$runs"); do
    version=$((run % 2 + 1))
    publish "$version" $((run + 1))
    read -r _ entry_size directory_size <<<"${info[$((version - 1))]}"
    bounds+=($((entry_size + directory_size + 65536)))
    for side in $(if [ $((run % 2)) = 1 ]; then echo update curl; else echo curl update; fi); do
        if [ "$side" = update ]; then
            measured ours
            updates+=("$seconds") update_bytes+=("$bytes") peaks+=("$peak")
        else
            measured download
            downloads+=("$seconds")
        fi
    done
    unzip -p "$work/www/big.zip" "$changed" | cmp -s - "$work/install/$changed" ||
        { echo "the update did not install the changed entry" >&2; exit 1; }
    printf 'update %d (to version %d of the archive): ours %.3f s, %d bytes (bound %d);' \
        "$run" "$version" "${updates[-1]}" "${update_bytes[-1]}" "${bounds[-1]}"
    printf ' curl of the archive %.3f s\n' "${downloads[-1]}"
done

# The same archive under a new section version: every entry is found current.
publish "$version" $((runs + 2))
read -r _ _ directory_size <<<"${info[$((version - 1))]}"
measured ours
current_seconds=$seconds current_bytes=$bytes current_bound=$((directory_size + 65536))
peaks+=("$peak")
printf 'up to date (the same archive, a new section version): ours %.3f s, %d bytes (bound %d)\n' \
    "$current_seconds" "$current_bytes" "$current_bound"

awk -v first="$first_seconds" -v first_curl="$first_curl" -v first_bytes="$first_bytes" \
    -v update="$(median "${updates[@]}")" -v curl="$(median "${downloads[@]}")" \
    -v bytes="$(largest "${update_bytes[@]}")" -v bound="$(largest "${bounds[@]}")" \
    -v peak="$(largest "${peaks[@]}")" -v runs="$runs" -v rtt="$rtt" -v rate="$rate" \
    -v current="$current_seconds" -v current_bytes="$current_bytes" \
    -v current_bound="$current_bound" 'BEGIN {
    printf "through the latency proxy (%s ms round trip, %s Mbit/s per connection):\n", rtt, rate
    printf "  first install: ours %.3f s, curl of the archive %.3f s, time ratio %.2f, %.1f MiB carried\n",
        first, first_curl, first / first_curl, first_bytes / 1048576
    printf "  one-entry update, median of %d: ours %.3f s, curl of the archive again %.3f s\n", runs,
        update, curl
    printf "  speed-up of the update over downloading the archive again: %.1f x (goal: at least 50 x)\n",
        curl / update
    printf "  bytes carried by the update: at most %d, bound %d (changed entry + central directory + 64 KiB)\n",
        bytes, bound
    printf "  up to date: ours %.3f s, %d bytes carried, bound %d (central directory + 64 KiB)\n",
        current, current_bytes, current_bound
    printf "  our peak memory: %.1f MiB (goal: under 128 MiB)\n", peak / 1024
}'
