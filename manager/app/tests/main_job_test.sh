#!/bin/sh
# The main job (scripts/demo) on an X server (run under xvfb-run), with the
# programs already built: the real Lanvoy opens on the prepared workspace
# and, ended as a desktop session ends it, takes the simulated CNCs with it;
# then the driver takes Lanvoy's place and sends the mill's project through
# the window.
#   main_job_test.sh <bin dir> <driver> <source dir>
set -eu
bin=$1
driver=$2
top=$3

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
# The X keyboard library hands strndup() a buffer without an end mark, which
# the strict string checks take for an overflow; it is the system's code.
export ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0:strict_string_checks=0"
export LANG=C.UTF-8 LC_ALL= LC_MESSAGES= XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work"

echo "== Lanvoy on the demonstration workspace"
DEMO_BIN="$bin" DEMO_DIR="$work/a" "$top/scripts/demo" > "$work/a.out" 2>&1 &
demo=$!
timeout 60 xdotool search --sync --onlyvisible --name '^Lanvoy - No project selected$' >/dev/null ||
    fail "no Lanvoy window: $(cat "$work/a.out")"
[ "$(pgrep -f "cncsim --root $work/a/cnc-" | wc -l)" -eq 2 ] || fail "the two simulated CNCs do not run"
pkill -TERM -f "^$bin/lanvoy\$"
status=0
wait "$demo" || status=$?
[ "$status" -eq 0 ] || fail "the main job ended with $status: $(cat "$work/a.out")"
[ "$(pgrep -f "cncsim --root $work/a/cnc-" | wc -l)" -eq 0 ] || fail "a simulated CNC still runs"

echo "== sending the mill's project through the window"
DEMO_BIN="$bin" DEMO_DIR="$work/b" DEMO_LANVOY="$driver" "$top/scripts/demo" > "$work/b.out" 2>&1 ||
    fail "$(cat "$work/b.out")"
grep -q '^PASS' "$work/b.out" || fail "$(cat "$work/b.out")"
cat "$work/b.out" | grep -E '^(projects|messages|PASS)'
echo "PASS"
