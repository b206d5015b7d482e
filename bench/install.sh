#!/usr/bin/env bash
# Installing one section made of a large zip archive (2,000 entries, 1 GiB unpacked) served by
# nginx on loopback, through the section update engine, against `curl -s URL | bsdtar -xf -`
# on the same archive: runs alternate, and the medians of five runs each are compared. Then
# the same install again, up to date, must write no file.
#   bench/install.sh [ENTRIES] [ENTRY_KIB]   (default 2000 entries of 512 KiB)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
# shellcheck source=scripts/packages.sh
. scripts/packages.sh
# shellcheck source=bench/common.sh
. bench/common.sh
require_packages $BUILD_PACKAGES nginx curl libarchive-tools python3
build_project install_bench >/dev/null

entries=${1:-2000}
entry_kib=${2:-512}
runs=5
work=$root/build/bench/install
rm -rf "$work" && mkdir -p "$work/www"
make_archive "$work/www/big.zip" "" "$entries" "$entry_kib" >/dev/null
echo "archive: $(du -m "$work/www/big.zip" | cut -f1) MiB, $entries entries of $entry_kib KiB"

host=$(serve_on_free_port "$work/www" "$work/nginx")
trap 'demo/serve.sh stop "$work/nginx"; rm -rf "$work"' EXIT
printf '%s\r\n' NAME Bench FOLDER '\' URL "http://$host/" big.zip VERSION 1 END >"$work/big.txt"

ours=() theirs=() memory=()
for run in $(seq "$runs"); do
    rm -rf "$work/ours" "$work/theirs" && mkdir -p "$work/ours" "$work/theirs"
    read -r seconds peak < <(build/install_bench "$work/ours/" "$work/big.txt" 2>/dev/null | tail -n 1)
    ours+=("$seconds") memory+=("$peak")
    start=$(now)
    curl -s "http://$host/big.zip" | bsdtar -xf - -C "$work/theirs"
    theirs+=("$(since "$start")")
    printf 'run %d: ours %.3f s, curl | bsdtar %.3f s, our peak memory %d KiB\n' \
        "$run" "$seconds" "${theirs[-1]}" "$peak"
done
diff -r -q -x Installer "$work/ours" "$work/theirs" || { echo "the trees differ" >&2; exit 1; }

# Every entry up to date, but the section not on record (a new version, say): the archive is
# read through, and no file is written outside the working folder.
rm -f "$work/ours/Installer/installedversions.txt"
touch "$work/marker"
sleep 1
read -r again _ < <(build/install_bench "$work/ours/" "$work/big.txt" 2>/dev/null | tail -n 1)
written=$(find "$work/ours" -newer "$work/marker" -type f -not -path '*/Installer/*' | wc -l)

awk -v ours="$(median "${ours[@]}")" -v theirs="$(median "${theirs[@]}")" \
    -v peak="$(printf '%s\n' "${memory[@]}" | sort -n | tail -n 1)" -v again="$again" \
    -v written="$written" 'BEGIN {
    printf "install of one archive, median of 5: ours %.3f s, curl | bsdtar %.3f s\n", ours, theirs
    printf "  time ratio ours/bsdtar: %.2f (at most 1.0 is the target)\n", ours / theirs
    printf "  our peak memory: %.1f MiB\n", peak / 1024
    printf "  up-to-date re-run: %.3f s, files written: %d\n", again, written
}'
