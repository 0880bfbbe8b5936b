#!/bin/sh
# Starts the real sorlet program on an X server (run under xvfb-run): a
# missing language module is reported and ends the program with a failure;
# with no definitions file the built-in models are used, the file and the
# CNC type of the command line are taken, and File > Exit writes the
# settings with that type.
#   program_test.sh <bin dir> <English texts>
set -eu
bin=$1
english=$2

work=$(mktemp -d)
pid=""
cleanup() {
    # Ended, the program still writes its settings: wait for it to go.
    if [ -n "$pid" ]; then
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# An installed tree of its own without Config/: bin/ with the program,
# libraries and modules.
mkdir -p "$work/root/bin" "$work/home" "$work/tmp"
cp "$bin/sorlet" "$bin"/lib*.so* "$bin"/Sorlet_res*.so "$work/root/bin/"
export HOME="$work/home" TMPDIR="$work/tmp" XDG_CONFIG_HOME="$work/home/.config"
export XDG_RUNTIME_DIR="$work/tmp"
# The X keyboard library hands strndup() a buffer without an end mark, which
# the strict string checks take for an overflow; it is the system's code.
export ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0:strict_string_checks=0"
ini="$work/root/bin/RUZEZ.ini"
sorlet="$work/root/bin/sorlet"

window() { timeout 60 xdotool search --sync --onlyvisible --name "$1" | head -n 1; }

# Presses keys in the named window until the program has ended (the window
# may still be settling when the first keys arrive).
press_until_gone() {
    tries=0
    while kill -0 "$pid" 2>/dev/null && [ "$tries" -lt 250 ]; do
        for w in $(xdotool search --onlyvisible --name "$1" 2>/dev/null); do
            xdotool windowfocus "$w" key $2 2>/dev/null || true
        done
        tries=$((tries + 1))
        sleep 0.2 # polls the window system, which has no event to wait on here
    done
    ! kill -0 "$pid" 2>/dev/null
}

echo "== a missing language module"
printf '[Language]\r\nLang=7\r\n' > "$ini"
"$sorlet" 2> "$work/err" &
pid=$!
window '^Sorlet$' >/dev/null || fail "no message box"
grep -q "Load resource file \"$work/root/bin/Sorlet_res7.so\" error!, error code" "$work/err" ||
    fail "the message does not name the module: $(cat "$work/err")"
press_until_gone '^Sorlet$' Return || fail "the message box could not be answered"
status=0
wait "$pid" || status=$?
pid=""
[ "$status" -ne 0 ] || fail "exit status 0 after a missing module"

echo "== English, built-in models, the command line's file and CNC type"
printf '[Language]\r\nLang=1\r\n' > "$ini"
printf 'G00 X1\r\nM30\r\n' > "$work/O1234.CNC"
"$sorlet" "$work/O1234.CNC" /CNC1 &
pid=$!
window '^O1234.CNC - Sorlet$' >/dev/null || fail "no main window with the file's name"
press_until_gone '^O1234.CNC - Sorlet$' "alt+f x" || fail "File > Exit did not end the program"
status=0
wait "$pid" || status=$?
pid=""
[ "$status" -eq 0 ] || fail "exit status $status"
tr -d '\r' < "$ini" | grep -qx 'CNCType=1' || fail "CNCType=1 not written: $(cat "$ini")"
echo "PASS"
