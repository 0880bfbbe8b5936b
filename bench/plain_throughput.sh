#!/usr/bin/env bash
# Plain-text DNC (an ISO tape, 7 data bits, even parity, 2 stop bits,
# XON/XOFF) of lanvoy-cli to cncsim's plain-text control over a
# pseudo-terminal paced at 9600 and 115200 baud, as a share of the line: the
# tape's bytes against what the line carries in the run's time. The control
# keeps up (its machine uses the buffer at once), so the line never stops;
# then once more with a machine slower than the line, which the control
# stops and starts by XOFF and XON, to show that no byte is lost.
# usage: plain_throughput.sh <bin-dir>
set -euo pipefail
bin=$1
# shellcheck source=scripts/lib/cncsim.sh
source "$(dirname "$0")/../scripts/lib/cncsim.sh"
use_cncsim "$bin/cncsim"

# program LINES FILE: a part program of LINES lines of about 30 bytes
# between '%' lines.
program() {
    awk -v n="$1" 'BEGIN { print "%"; print "O0042"
        for (i = 0; i < n; i++) printf "N%d G01 X%.3f Y%.3f F800\n", i, i / 7, i / 11
        print "M30"; print "%" }' > "$2"
}

# The tape: each LF becomes CR LF, 20 NULs of leader and 20 of trailer.
tape_bytes() {
    echo $(( $(wc -c < "$1") + $(wc -l < "$1") + 40 ))
}

run() {
    local label=$1 baud=$2 lines=$3; shift 3
    program "$lines" "$work/P.NC"
    rm -f "$work/store/O0042.CNC"
    start_sim --root "$work/store" --serial --plain --baud "$baud" "$@"
    local TIMEFORMAT='%R' t
    t=$( { time "$bin/lanvoy-cli" --serial "$sim_where" --plain --baud "$baud" \
             --no-journal dnc "$work/P.NC" >/dev/null 2>&1; } 2>&1 )
    stop_sim
    # What the control stored is the program as sent, with CR LF line ends.
    tr -d '\r' < "$work/store/O0042.CNC" | cmp -s - <(head -c -1 "$work/P.NC") ||
        { echo "$label: the control did not store the program as sent" >&2; exit 1; }
    awk -v l="$label" -v b="$(tape_bytes "$work/P.NC")" -v t="$t" -v baud="$baud" 'BEGIN {
        cps = baud / 11
        printf "%-44s %8d bytes  %6.2f s  %6.0f bytes/s  %5.1f%% of the line\n",
               l, b, t, b / t, 100 * b / t / cps }'
}

mkdir -p "$work/store"
run "9600 baud, control keeps up" 9600 450
run "115200 baud, control keeps up" 115200 5000
run "9600 baud, machine at 600 chars/s (XOFF/XON)" 9600 200 --plain-drain 600
run "115200 baud, machine at 6000 chars/s (XOFF/XON)" 115200 1500 --plain-drain 6000
