#!/usr/bin/env bash
# Serial-modem throughput of lanvoy-cli through Halvern against cncsim on a
# pseudo-terminal paced at 9600 and 115200 baud (10 bits a byte both ways):
# a file sent and received, as a share of what the line can carry.
# usage: halvern_throughput.sh <bin-dir>
set -euo pipefail
bin=$1
# shellcheck source=scripts/lib/cncsim.sh
source "$(dirname "$0")/../scripts/lib/cncsim.sh"
use_cncsim "$bin/cncsim"

# measure LABEL BYTES BAUD command...: the rate against the line's.
measure() {
    local label=$1 bytes=$2 baud=$3; shift 3
    local TIMEFORMAT='%R'
    local real
    real=$( { time "$@" >/dev/null 2>&1; } 2>&1 )
    awk -v l="$label" -v b="$bytes" -v r="$real" -v baud="$baud" 'BEGIN {
        rate = b / r; line = baud / 10
        printf "%-32s %8.0f B/s of %6.0f B/s  %5.1f%% of the line  %6.2f s\n", l, rate, line, 100 * rate / line, r }'
}

head -c $((128 * 1024)) /dev/urandom > "$work/FILE"
mkdir -p "$work/store" "$work/back"
for baud in 115200 9600; do
    bytes=$((baud >= 115200 ? 128 * 1024 : 16 * 1024))
    head -c "$bytes" "$work/FILE" > "$work/PART"
    start_sim --root "$work/store" --serial --modem --baud "$baud"
    cli=("$bin/lanvoy-cli" --serial "$sim_where" --modem --baud "$baud" --overwrite)
    measure "send $((bytes / 1024)) KB at $baud baud" "$bytes" "$baud" "${cli[@]}" put "$work/PART"
    measure "receive $((bytes / 1024)) KB at $baud baud" "$bytes" "$baud" "${cli[@]}" --to "$work/back" get PART
    cmp "$work/PART" "$work/back/PART"
    stop_sim
done
