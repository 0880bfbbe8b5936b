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

# wire_share FILE SECTION-BYTES: the share of the line the program's bytes
# can have at best. A line travels as a 2-byte length and its text; a block
# of up to SECTION-BYTES such sections costs 14 bytes more (envelope, frame
# and DNC heads, CRC), and its acknowledgement 14 bytes.
wire_share() {
    awk -v bs="$2" '{ sub(/\r$/, ""); n = length($0) + 2; program += n
        if (used + n > bs) { wire += used + 28; used = 0 }
        used += n }
        END { if (used > 0) wire += used + 28; printf "%.1f", 100 * program / wire }' "$1"
}

# measure LABEL LINES FILE LINE-RATE SECTION-BYTES command...: lines/s,
# bytes/s, and over a paced line the share of the line against the best the
# wire format allows.
measure() {
    local label=$1 lines=$2 file=$3 rate=$4 section=$5; shift 5
    local TIMEFORMAT='%R'
    local t best=0
    t=$( { time "$@" >/dev/null 2>&1; } 2>&1 )
    [ "$rate" -eq 0 ] || best=$(wire_share "$file" "$section")
    awk -v l="$label" -v n="$lines" -v b="$(wc -c < "$file")" -v t="$t" -v r="$rate" -v best="$best" 'BEGIN {
        share = r > 0 ? sprintf("  %4.1f%% of the line (the wire format allows %s%%)", 100 * b / t / r, best) : ""
        printf "%-30s %9.0f lines/s %10.0f bytes/s  %6.2f s%s\n", l, n / t, b / t, t, share }'
}

mkdir -p "$work/store"
program 200000 "$work/BIG.NC"
program 2000 "$work/SMALL.NC"

start_sim --root "$work/store" --udp 0
measure "UDP, 200,000 lines" 200000 "$work/BIG.NC" 0 0 \
    "$bin/lanvoy-cli" --udp "127.0.0.1:$sim_where" dnc "$work/BIG.NC"
cmp "$work/BIG.NC" "$work/store/dnc-channel-1.txt"
stop_sim

for baud in 9600 115200; do
    start_sim --root "$work/store" --serial --baud "$baud"
    lines=$(( baud == 9600 ? 300 : 2000 ))
    head -n "$lines" "$work/SMALL.NC" > "$work/PACED.NC"
    measure "serial $baud baud, $lines lines" "$lines" "$work/PACED.NC" $((baud / 10)) \
        $(( baud == 9600 ? 256 : 1024 )) \
        "$bin/lanvoy-cli" --serial "$sim_where" --baud "$baud" dnc "$work/PACED.NC"
    stop_sim
done
echo "(bytes/s counts the program's bytes, its line ends included; the rest of the line carries framing and acknowledgements)"
