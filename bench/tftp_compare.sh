#!/usr/bin/env bash
# The same job done by lanvoy-cli against cncsim and by an outside
# stop-and-wait pair, tftp-hpa's server (in.tftpd) with curl: a 16 MB file
# sent and received over loopback UDP in 1024-byte blocks, one block per
# round trip on both. For each pair and direction it prints the best wall
# time of a few runs and the least CPU time a block cost both processes of
# the pair together (client and server, every thread and forked process),
# then the ratios: time ratio = tftp's time / ours (1.0 or more: ours is at
# least as fast), CPU ratio = our CPU per block / tftp's (1.0 or less: ours
# costs no more).
# usage: tftp_compare.sh <bin-dir> <cpu_at_exit.so>   (RUNS=n, default 3)
set -euo pipefail
bin=$1
preload=$2
runs=${RUNS:-3}
# shellcheck source=scripts/lib/cncsim.sh
source "$(dirname "$0")/../scripts/lib/cncsim.sh"
use_cncsim "$bin/cncsim"

if ! command -v in.tftpd >/dev/null || ! command -v curl >/dev/null; then
    echo "tftp comparison skipped: in.tftpd (tftpd-hpa) or curl is missing"
    exit 0
fi
if [ "$(id -u)" -ne 0 ]; then
    echo "tftp comparison skipped: in.tftpd serves a folder only when started as root"
    exit 0
fi

bytes=$((16 * 1024 * 1024))
blocks=$((bytes / 1024))
mkdir -p "$work/store" "$work/back" "$work/tftp"
head -c "$bytes" /dev/urandom > "$work/BIG"
cp "$work/BIG" "$work/store/BIG"
cp "$work/BIG" "$work/tftp/BIG"
echo small > "$work/tftp/PING"

now_us() { echo $(( $(date +%s%N) / 1000 )); }
cpu_seconds() { awk '{ s += $2 + $3 } END { printf "%.4f", s }' "$1"; }

# ours put|get: prints "wall-us cpu-s" of one run.
ours() {
    local cpu="$work/cpu.ours" args
    : > "$cpu"
    exec 9>>"$cpu"
    LD_PRELOAD=$preload start_sim --root "$work/store" --udp 0
    if [ "$1" = put ]; then args=(put "$work/BIG"); else args=(--to "$work/back" get BIG); fi
    local t0 t1
    t0=$(now_us)
    LD_PRELOAD=$preload "$bin/lanvoy-cli" --udp "127.0.0.1:$sim_where" --overwrite "${args[@]}" >/dev/null 2>&1
    t1=$(now_us)
    stop_sim
    exec 9>&-
    [ "$1" = put ] || cmp -s "$work/BIG" "$work/back/BIG" || { echo "received file differs" >&2; exit 1; }
    echo "$((t1 - t0)) $(cpu_seconds "$cpu")"
}

# transfers_end PID: waits until in.tftpd's transfer processes, which linger
# a little after their last block, have ended (10 s at most).
transfers_end() {
    for _ in $(seq 100); do pgrep -P "$1" >/dev/null || return 0; sleep 0.1; done
}

# tftp put|get: the same with in.tftpd and curl.
tftp() {
    local cpu="$work/cpu.tftp" server port tries=0
    : > "$cpu"
    exec 9>>"$cpu"
    while :; do
        port=$((20000 + RANDOM % 40000))
        LD_PRELOAD=$preload in.tftpd -L -s "$work/tftp" -c -a "127.0.0.1:$port" -u root &
        server=$!
        local up=0
        for _ in $(seq 50); do
            if curl -s --tftp-blksize 1024 "tftp://127.0.0.1:$port/PING" -o /dev/null; then up=1; break; fi
            kill -0 "$server" 2>/dev/null || break
            sleep 0.05
        done
        [ "$up" = 1 ] && break
        kill "$server" 2>/dev/null || true
        tries=$((tries + 1))
        [ "$tries" -lt 5 ] || { echo "in.tftpd did not start" >&2; exit 1; }
    done
    transfers_end "$server" # the warm-up's
    : > "$cpu"
    local args t0 t1
    if [ "$1" = put ]; then args=(-T "$work/BIG" "tftp://127.0.0.1:$port/UP"); else args=("tftp://127.0.0.1:$port/BIG" -o "$work/back/T"); fi
    t0=$(now_us)
    LD_PRELOAD=$preload curl -s --tftp-blksize 1024 "${args[@]}"
    t1=$(now_us)
    transfers_end "$server"
    kill "$server"
    wait "$server" 2>/dev/null || true
    exec 9>&-
    echo "$((t1 - t0)) $(cpu_seconds "$cpu")"
}

# best PAIR OP: the least wall time and the least CPU time of $runs runs.
best() {
    local wall=0 cpu=0 w c
    for _ in $(seq "$runs"); do
        read -r w c < <("$1" "$2")
        if [ "$wall" = 0 ] || [ "$w" -lt "$wall" ]; then wall=$w; fi
        if [ "$cpu" = 0 ] || awk -v a="$c" -v b="$cpu" 'BEGIN { exit !(a < b) }'; then cpu=$c; fi
    done
    echo "$wall $cpu"
}

echo "16 MB over loopback UDP in 1024-byte blocks, best of $runs runs:"
for op in put get; do
    read -r ow oc < <(best ours "$op")
    read -r tw tc < <(best tftp "$op")
    awk -v op="$op" -v ow="$ow" -v oc="$oc" -v tw="$tw" -v tc="$tc" -v n="$blocks" 'BEGIN {
        name = op == "put" ? "send" : "receive"
        printf "  %-7s lanvoy-cli + cncsim %5.2f s, %5.1f us CPU a block | in.tftpd + curl %5.2f s, %5.1f us CPU a block | time ratio %.2f, CPU ratio %.2f\n",
               name, ow / 1e6, oc * 1e6 / n, tw / 1e6, tc * 1e6 / n, tw / ow, oc / tc }'
done
