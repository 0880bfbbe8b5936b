#!/usr/bin/env bash
# File transfer throughput of lanvoy-cli against a cncsim process:
# a 16 MB file in 1024-byte blocks over loopback UDP, sent and received, with
# the CPU time of lanvoy-cli; the same with every reply 1 ms late; and a file
# over a pseudo-terminal paced at 115200 baud, against the line's 11,520 B/s.
# usage: tffc_throughput.sh <bin-dir>
set -euo pipefail
bin=$1
# shellcheck source=scripts/lib/cncsim.sh
source "$(dirname "$0")/../scripts/lib/cncsim.sh"
use_cncsim "$bin/cncsim"

# measure LABEL BYTES BLOCKS command...: wall time, rates, CPU of the command.
measure() {
    local label=$1 bytes=$2 blocks=$3; shift 3
    local TIMEFORMAT='%R %U %S'
    local t
    t=$( { time "$@" >/dev/null 2>&1; } 2>&1 )
    read -r real user sys <<<"$t"
    awk -v l="$label" -v b="$bytes" -v n="$blocks" -v r="$real" -v u="$user" -v s="$sys" 'BEGIN {
        printf "%-34s %7.2f MB/s %8.0f round trips/s  %6.2f s  CPU %5.2f s (%3.0f%%)\n",
               l, b / r / 1048576, n / r, r, u + s, 100 * (u + s) / r }'
}

head -c $((16 * 1024 * 1024)) /dev/urandom > "$work/BIG"
mkdir -p "$work/store" "$work/back"
blocks=$((16 * 1024))

start_sim --root "$work/store" --udp 0
cli=("$bin/lanvoy-cli" --udp "127.0.0.1:$sim_where" --overwrite)
measure "UDP send 16 MB" $((16 << 20)) $blocks "${cli[@]}" put "$work/BIG"
measure "UDP receive 16 MB" $((16 << 20)) $blocks "${cli[@]}" --to "$work/back" get BIG
cmp "$work/BIG" "$work/back/BIG"
stop_sim

start_sim --root "$work/store" --udp 0 --delay-ms 1
cli=("$bin/lanvoy-cli" --udp "127.0.0.1:$sim_where" --overwrite)
head -c $((2 * 1024 * 1024)) "$work/BIG" > "$work/MID"
measure "UDP send 2 MB, replies 1 ms late" $((2 << 20)) 2048 "${cli[@]}" put "$work/MID"
stop_sim

head -c 65536 "$work/BIG" > "$work/SMALL"
start_sim --root "$work/store" --serial --baud 115200
measure "serial 115200 send 64 KB" 65536 64 "$bin/lanvoy-cli" --serial "$sim_where" --overwrite put "$work/SMALL"
stop_sim
echo "(the serial line carries 11,520 bytes a second: 0.0110 MB/s is 100%)"
