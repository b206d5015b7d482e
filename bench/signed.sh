#!/usr/bin/env bash
# The cost of a signed release: one section made of a large zip archive (2,000 entries, 1 GiB
# unpacked) served by nginx on loopback, installed through the section update engine with and
# without its release manifest (every entry's SHA-256 checked while it is written), runs
# taking turns, and the medians of five runs each compared.
#   bench/signed.sh [ENTRIES] [ENTRY_KIB]   (default 2000 entries of 512 KiB)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
# shellcheck source=scripts/packages.sh
. scripts/packages.sh
# shellcheck source=bench/common.sh
. bench/common.sh
require_packages $BUILD_PACKAGES nginx python3
build_project install_bench vsth-publish >/dev/null

entries=${1:-2000}
entry_kib=${2:-512}
runs=5
work=$root/build/bench/signed
rm -rf "$work" && mkdir -p "$work/www"
make_archive "$work/www/big.zip" "" "$entries" "$entry_kib" >/dev/null
echo "archive: $(du -m "$work/www/big.zip" | cut -f1) MiB, $entries entries of $entry_kib KiB"
build/vsth-publish manifest "$work/www" >/dev/null

host=$(serve_on_free_port "$work/www" "$work/nginx")
trap 'demo/serve.sh stop "$work/nginx"; rm -rf "$work"' EXIT
printf '%s\r\n' NAME Bench FOLDER '\' URL "http://$host/" big.zip VERSION 1 END >"$work/big.txt"

plain=() signed=() memory=()
for run in $(seq "$runs"); do
    # Either side goes first in turn, so that neither always finds the caches warm.
    for side in $( ((run % 2)) && echo "plain signed" || echo "signed plain"); do
        rm -rf "$work/$side" && mkdir -p "$work/$side"
        release=()
        [ "$side" = signed ] && release=(--release "$work/www/release.manifest" "http://$host/")
        read -r seconds peak < <(build/install_bench "${release[@]}" "$work/$side/" "$work/big.txt" \
            2>/dev/null | tail -n 1)
        if [ "$side" = signed ]; then signed+=("$seconds") memory+=("$peak"); else plain+=("$seconds"); fi
    done
    printf 'run %d: without a manifest %.3f s, with one %.3f s\n' "$run" "${plain[-1]}" "${signed[-1]}"
done
diff -r -q -x Installer "$work/plain" "$work/signed" || { echo "the trees differ" >&2; exit 1; }

awk -v plain="$(median "${plain[@]}")" -v signed="$(median "${signed[@]}")" \
    -v peak="$(largest "${memory[@]}")" 'BEGIN {
    printf "install of one archive, median of 5: without a manifest %.3f s, with one %.3f s\n", plain, signed
    printf "  time ratio signed/unsigned: %.3f (at most 1.10 is the target)\n", signed / plain
    printf "  peak memory with a manifest: %.1f MiB\n", peak / 1024
}'
