#!/usr/bin/env bash
# DNC through a device server against the direct line: lanvoy-cli runs the
# same paced program to cncsim's pty at 9600 and 115200 baud, first on the
# pty itself, then through Debian's ser2net in front of it, raw (tcp://) and
# RFC 2217 (rfc2217://). The goal: within 2 % of the direct line's time.
# usage: ser2net_dnc.sh <bin-dir>   (RUNS=N for the best of N runs, default 3)
set -euo pipefail
bin=$1
runs=${RUNS:-3}
# shellcheck source=scripts/lib/cncsim.sh
source "$(dirname "$0")/../scripts/lib/cncsim.sh"
use_cncsim "$bin/cncsim"
ser2net=$(command -v ser2net || echo /usr/sbin/ser2net)
server_pid=
trap '[ -z "$server_pid" ] || kill "$server_pid" 2>/dev/null; cleanup_sim' EXIT

awk 'BEGIN { for (i = 0; i < 2000; i++) printf "N%d G01 X%.3f Y%.3f\r\n", i, i / 7, i / 11 }' \
    > "$work/SMALL.NC"

# free_port: a loopback TCP port nobody listened on a moment ago.
free_port() {
    python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# start_server MODE DEVICE: ser2net in front of DEVICE on $port; waits until it listens.
start_server() {
    local accepter="tcp(nodelay),127.0.0.1,$port"
    [ "$1" = rfc2217 ] && accepter="telnet(rfc2217),$accepter"
    # chardelay off: ser2net otherwise holds what the line brings for a
    # few character times, hoping for more, before it sends it on.
    printf '%%YAML 1.1\n---\nconnection: &line\n  accepter: %s\n  connector: serialdev,%s,115200n81,local\n  options:\n    chardelay: %s\n' \
        "$accepter" "$2" "${CHARDELAY:-false}" > "$work/ser2net.yaml"
    "$ser2net" -n -u -c "$work/ser2net.yaml" -P "$work/ser2net.pid" 2>/dev/null &
    server_pid=$!
    local hex
    hex=$(printf '0100007F:%04X' "$port")
    for _ in $(seq 1 1000); do
        awk -v a="$hex" '$2 == a && $4 == "0A" { found = 1 } END { exit !found }' /proc/net/tcp && return
        sleep 0.01
    done
    echo "ser2net did not listen" >&2
    exit 1
}

stop_server() {
    kill "$server_pid"
    wait "$server_pid" 2>/dev/null || true
    server_pid=
}

# best_time command...: the least wall time of $runs runs.
best_time() {
    local best="" t
    local TIMEFORMAT='%R'
    for _ in $(seq 1 "$runs"); do
        t=$( { time "$@" >/dev/null 2>&1; } 2>&1 )
        if [ -z "$best" ] || awk -v a="$t" -v b="$best" 'BEGIN { exit !(a < b) }'; then best=$t; fi
    done
    echo "$best"
}

for baud in 9600 115200; do
    lines=$(( baud == 9600 ? 300 : 2000 ))
    head -n "$lines" "$work/SMALL.NC" > "$work/PACED.NC"
    start_sim --root "$work/store" --serial --baud "$baud"
    direct=$(best_time "$bin/lanvoy-cli" --serial "$sim_where" --baud "$baud" dnc "$work/PACED.NC")
    printf '%-34s %6.2f s\n' "direct, $baud baud, $lines lines" "$direct"
    for mode in tcp rfc2217; do
        port=$(free_port)
        start_server "$mode" "$sim_where"
        t=$(best_time "$bin/lanvoy-cli" --serial "$mode://127.0.0.1:$port" --baud "$baud" \
            dnc "$work/PACED.NC")
        cmp "$work/PACED.NC" "$work/store/dnc-channel-1.txt"
        stop_server
        awk -v l="ser2net $mode, $baud baud" -v t="$t" -v d="$direct" 'BEGIN {
            printf "%-34s %6.2f s  %+5.1f%% against the direct line\n", l, t, 100 * (t - d) / d }'
    done
    stop_sim
done
