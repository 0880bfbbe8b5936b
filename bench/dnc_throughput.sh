#!/usr/bin/env bash
# DNC throughput of lanvoy-cli against a cncsim process that asks as fast as
# it can: lines and payload bytes per second over loopback UDP, and over a
# pseudo-terminal paced at 9600 and 115200 baud as a share of the line rate.
# usage: dnc_throughput.sh <bin-dir>
set -euo pipefail
bin=$1
# shellcheck source=scripts/lib/cncsim.sh
source "$(dirname "$0")/../scripts/lib/cncsim.sh"
use_cncsim "$bin/cncsim"

# program LINES FILE: a part program of LINES lines of about 30 bytes.
program() {
    awk -v n="$1" 'BEGIN { for (i = 0; i < n; i++) printf "N%d G01 X%.3f Y%.3f\r\n", i, i / 7, i / 11 }' > "$2"
}

# measure LABEL LINES FILE LINE-RATE command...: lines/s, bytes/s, share.
measure() {
    local label=$1 lines=$2 file=$3 rate=$4; shift 4
    local TIMEFORMAT='%R'
    local t
    t=$( { time "$@" >/dev/null 2>&1; } 2>&1 )
    awk -v l="$label" -v n="$lines" -v b="$(wc -c < "$file")" -v t="$t" -v r="$rate" 'BEGIN {
        share = r > 0 ? sprintf("  %3.0f%% of the line", 100 * b / t / r) : ""
        printf "%-30s %9.0f lines/s %10.0f bytes/s  %6.2f s%s\n", l, n / t, b / t, t, share }'
}

mkdir -p "$work/store"
program 200000 "$work/BIG.NC"
program 2000 "$work/SMALL.NC"

start_sim --root "$work/store" --udp 0
measure "UDP, 200,000 lines" 200000 "$work/BIG.NC" 0 \
    "$bin/lanvoy-cli" --udp "127.0.0.1:$sim_where" dnc "$work/BIG.NC"
cmp "$work/BIG.NC" "$work/store/dnc-channel-1.txt"
stop_sim

for baud in 9600 115200; do
    start_sim --root "$work/store" --serial --baud "$baud"
    lines=$(( baud == 9600 ? 300 : 2000 ))
    head -n "$lines" "$work/SMALL.NC" > "$work/PACED.NC"
    measure "serial $baud baud, $lines lines" "$lines" "$work/PACED.NC" $((baud / 10)) \
        "$bin/lanvoy-cli" --serial "$sim_where" --baud "$baud" dnc "$work/PACED.NC"
    stop_sim
done
echo "(bytes/s counts the program's bytes; a line costs 2 more on the wire, plus framing)"
