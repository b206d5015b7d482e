#!/usr/bin/env bash
# Checks the latency proxy against what it is asked for, with curl's own timings: the time to
# the first byte of a request on a kept-alive connection (one round trip) and on a new one
# (two: the set-up and the request), and the rate each of several simultaneous downloads gets,
# with the CPU time the proxy used meanwhile.
#   bench/proxy.sh [RTT_MS] [RATE_MBIT] [CONNECTIONS]   (default 40 50 8)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
# shellcheck source=scripts/packages.sh
. scripts/packages.sh
# shellcheck source=bench/common.sh
. bench/common.sh
# shellcheck disable=SC2086
require_packages $BUILD_PACKAGES nginx curl
build_project latency_proxy >/dev/null

rtt=${1:-40}
rate=${2:-50}
connections=${3:-8}
work=$root/build/bench/proxy
rm -rf "$work" && mkdir -p "$work/www"
printf 'small\n' >"$work/www/small.txt"
# Three seconds' worth at the rate.
size=$((rate * 1000000 / 8 * 3))
head -c "$size" /dev/urandom >"$work/www/large.bin"
host=$(serve_on_free_port "$work/www" "$work/nginx")
trap 'stop_proxy "$work"; demo/serve.sh stop "$work/nginx"; rm -rf "$work"' EXIT
proxy=$(start_proxy "$host" "$work" "$rtt" "$rate")

new=() kept=()
for _ in $(seq 9); do
    mapfile -t pair < <(curl -s -o /dev/null -o /dev/null -w '%{time_starttransfer}\n' \
        "http://$proxy/small.txt" "http://$proxy/small.txt")
    new+=("${pair[0]}") kept+=("${pair[1]}")
done

# The proxy's CPU time in clock ticks: user and system time, fields 14 and 15 of its stat line.
ticks() { awk '{ print $14 + $15 }' "/proc/$(cat "$work/proxy.pid")/stat"; }
before=$(ticks) start=$(now)
# One process each, so that each download has a connection of its own.
for i in $(seq "$connections"); do
    curl -s -o /dev/null -w '%{speed_download}\n' "http://$proxy/large.bin" >"$work/speed$i" &
done
wait
mapfile -t speeds < <(cat "$work"/speed*)
seconds=$(since "$start")
cpu=$(awk -v t="$(($(ticks) - before))" -v hz="$(getconf CLK_TCK)" -v s="$seconds" \
    'BEGIN { printf "%.1f", 100 * t / hz / s }')

awk -v rtt="$rtt" -v rate="$rate" -v n="$connections" -v new="$(median "${new[@]}")" \
    -v kept="$(median "${kept[@]}")" -v slowest="$(printf '%s\n' "${speeds[@]}" | sort -g | head -n 1)" \
    -v fastest="$(largest "${speeds[@]}")" -v cpu="$cpu" 'BEGIN {
    printf "latency proxy asked for a %s ms round trip and %s Mbit/s per connection:\n", rtt, rate
    printf "  first byte on a kept-alive connection, median of 9: %.1f ms (ratio to the round trip %.2f)\n",
        kept * 1000, kept * 1000 / rtt
    printf "  first byte on a new connection, median of 9: %.1f ms (ratio to two round trips %.2f)\n",
        new * 1000, new * 1000 / (2 * rtt)
    printf "  %d downloads at once: %.1f to %.1f Mbit/s each (ratio to the limit %.2f to %.2f)\n", n,
        slowest * 8 / 1e6, fastest * 8 / 1e6, slowest * 8 / 1e6 / rate, fastest * 8 / 1e6 / rate
    printf "  the proxy used %s %% of one core meanwhile\n", cpu
}'
