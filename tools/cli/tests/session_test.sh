#!/usr/bin/env bash
# lanvoy-cli against a cncsim process over UDP, TCP and a serial line:
# transfers, listings, exit statuses, the overwrite rule, names that try to
# leave their folders, and the transfer journal in the user's data folder.
# usage: session_test.sh <bin-dir>
set -euo pipefail
bin=$1
# shellcheck source=scripts/lib/cncsim.sh
source "$(dirname "$0")/../../../scripts/lib/cncsim.sh"
use_cncsim "$bin/cncsim"
fail() { echo "FAIL: $*" >&2; exit 1; }
# The user's data folder is one of the test's own: the journal lands there.
export XDG_DATA_HOME="$work/data"
journal=$XDG_DATA_HOME/lanvoy/transfers.tsv

# expect STATUS command...: runs it and checks its exit status.
expect() {
    local want=$1; shift
    local got=0
    "$@" >"$work/out" 2>"$work/err" || got=$?
    [ "$got" = "$want" ] || { cat "$work/out" "$work/err" >&2; fail "exit $got, wanted $want: $*"; }
}

mkdir -p "$work/store" "$work/local" "$work/back"
head -c 1500000 /dev/urandom > "$work/local/BIG.BIN"
printf 'G01 X10\r\n' > "$work/local/O0001"
: > "$work/local/EMPTY"
awk 'BEGIN { for (i = 0; i < 20000; i++) printf "N%d G01 X%d.5\r\n", i, i % 300 }' > "$work/PROG.NC"

for link in udp tcp serial; do
    rm -rf "$work/store"/* "$work/back"/*
    case $link in
        udp) start_sim --root "$work/store" --udp 0; cli=("$bin/lanvoy-cli" --udp "127.0.0.1:$sim_where") ;;
        tcp) start_sim --root "$work/store" --tcp 0; cli=("$bin/lanvoy-cli" --tcp "127.0.0.1:$sim_where") ;;
        serial) start_sim --root "$work/store" --serial; cli=("$bin/lanvoy-cli" --serial "$sim_where") ;;
    esac
    expect 0 "${cli[@]}" put "$work/local/BIG.BIN" "$work/local/O0001" "$work/local/EMPTY"
    cmp "$work/local/BIG.BIN" "$work/store/BIG.BIN" || fail "$link: BIG.BIN on the CNC differs"
    expect 0 "${cli[@]}" --to "$work/back" get BIG.BIN O0001 EMPTY
    for f in BIG.BIN O0001 EMPTY; do
        cmp "$work/local/$f" "$work/back/$f" || fail "$link: $f came back different"
    done
    expect 0 "${cli[@]}" --json ls
    grep -q '"name":"BIG.BIN","size":1500000' "$work/out" || fail "$link: listing: $(cat "$work/out")"
    # DNC: every line arrives, in order, on the channel asked for; the
    # ending is said in the user's language.
    expect 0 env LC_ALL=zh_CN.UTF-8 "${cli[@]}" --channel 2 dnc "$work/PROG.NC"
    cmp "$work/PROG.NC" "$work/store/dnc-channel-2.txt" || fail "$link: DNC lines differ"
    grep -q "完成DNC传送!" "$work/out" || fail "$link: DNC message: $(cat "$work/out")"
    stop_sim
done
# Three links, three files each way: a line for each, all "ok".
[ "$(grep -c $'\tok$' "$journal")" = 18 ] || fail "journal: $(cat "$journal")"

start_sim --root "$work/store" --udp 0 --name TEST-MILL --type 77
cli=("$bin/lanvoy-cli" --udp "127.0.0.1:$sim_where")
expect 0 "${cli[@]}" --json info
grep -q '"type":77,"name":"TEST-MILL"' "$work/out" || fail "info: $(cat "$work/out")"

# An existing file is kept unless --overwrite says otherwise.
printf 'NEW\r\n' > "$work/local/O0001"
expect 0 "${cli[@]}" put "$work/local/O0001"
[ "$(cat "$work/store/O0001")" = $'G01 X10\r' ] || fail "O0001 was replaced without --overwrite"
expect 0 "${cli[@]}" --overwrite put "$work/local/O0001"
cmp "$work/local/O0001" "$work/store/O0001" || fail "--overwrite did not replace O0001"
lines=$(wc -l < "$journal")
expect 0 "${cli[@]}" --no-journal --overwrite put "$work/local/O0001"
[ "$(wc -l < "$journal")" = "$lines" ] || fail "--no-journal wrote to the journal"

# Failures: a missing CNC file, a missing local file, a name leaving the store.
expect 1 "${cli[@]}" rm NO-SUCH-FILE
grep -q "0x800B" "$work/err" || fail "rm message: $(cat "$work/err")"
expect 1 "${cli[@]}" put "$work/local/NOT-THERE"
expect 1 "${cli[@]}" --to "$work/back" get ../../etc/passwd
[ ! -e "$work/back/passwd" ] || fail "a file arrived from outside the store"
grep -q "0x8004" "$work/err" || fail "escape message: $(cat "$work/err")"
expect 1 "${cli[@]}" --to "$work/back" get ..
expect 0 "${cli[@]}" rm BIG.BIN O0001 EMPTY
expect 2 "${cli[@]}" frobnicate
# A start from a line is checked: no tool was changed in before line 19991.
rm -f "$work/store/dnc-channel-1.txt"
expect 1 "${cli[@]}" --from-line 19991 dnc "$work/PROG.NC"
grep -q "not safe" "$work/err" || fail "unsafe start message: $(cat "$work/err")"
[ ! -e "$work/store/dnc-channel-1.txt" ] || fail "an unsafe start was sent"
expect 0 "${cli[@]}" --from-line 19991 --despite-warnings dnc "$work/PROG.NC"
[ "$(wc -l < "$work/store/dnc-channel-1.txt")" = 10 ] || fail "--from-line sent the wrong lines"
stop_sim

# The CNC cancels at its second block: the message says so, exit 1.
start_sim --root "$work/store" --udp 0 --dnc-cancel-after 2
expect 1 env LC_ALL=C "$bin/lanvoy-cli" --udp "127.0.0.1:$sim_where" dnc "$work/PROG.NC"
grep -q "DNC cancelled by the CNC" "$work/out" || fail "cancel message: $(cat "$work/out")"
stop_sim

# Nobody answers: a time-out, reported as such.
expect 1 "$bin/lanvoy-cli" --udp 127.0.0.1:9 --timeout 200 info
grep -q "0x8100" "$work/err" || fail "time-out message: $(cat "$work/err")"
# A serial-modem CNC: file areas, the exists rule, DNC by lines, refusals.
rm -rf "$work/store"/* "$work/back"/*
printf 'G01 X10\r\n' > "$work/local/O0001"
start_sim --root "$work/store" --serial --modem
cli=("$bin/lanvoy-cli" --serial "$sim_where" --modem --area 2)
expect 0 "${cli[@]}" put "$work/local/BIG.BIN" "$work/local/O0001" "$work/local/EMPTY"
cmp "$work/local/BIG.BIN" "$work/store/area2/BIG.BIN" || fail "modem: BIG.BIN on the CNC differs"
expect 0 "${cli[@]}" --to "$work/back" get BIG.BIN O0001 EMPTY
for f in BIG.BIN O0001 EMPTY; do
    cmp "$work/local/$f" "$work/back/$f" || fail "modem: $f came back different"
done
expect 0 "${cli[@]}" --json ls 2
grep -q '"name":"BIG.BIN","size":1500000' "$work/out" || fail "modem listing: $(cat "$work/out")"
printf 'NEW\r\n' > "$work/local/O0001"
expect 0 "${cli[@]}" put "$work/local/O0001"
[ "$(cat "$work/store/area2/O0001")" = $'G01 X10\r' ] || fail "modem: O0001 replaced without --overwrite"
expect 0 "${cli[@]}" --overwrite put "$work/local/O0001"
cmp "$work/local/O0001" "$work/store/area2/O0001" || fail "modem: --overwrite did not replace O0001"
# Every line with "\r\n" after it but the last, which the CNC knows by its position.
expect 0 "${cli[@]}" dnc "$work/PROG.NC"
cmp <(head -c -2 "$work/PROG.NC") "$work/store/dnc-modem.txt" || fail "modem: DNC lines differ"
expect 1 "${cli[@]}" rm NO-SUCH-FILE
expect 0 "${cli[@]}" rm BIG.BIN
[ ! -e "$work/store/area2/BIG.BIN" ] || fail "modem: rm left BIG.BIN"
stop_sim
start_sim --root "$work/store" --serial --modem --modem-forbid 20
expect 1 "$bin/lanvoy-cli" --serial "$sim_where" --modem --area 2 put "$work/local/O0001"
grep -q "forbids changing" "$work/err" || fail "modem refusal: $(cat "$work/err")"
stop_sim
echo "session test passed"
