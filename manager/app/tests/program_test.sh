#!/bin/sh
# Starts the real lanvoy program on an X server (run under xvfb-run): the
# window appears with its title, a second start ends at once and leaves the
# first running, a missing language module is reported and ends the program
# with a failure, and language 1 loads the English module and the
# definitions of language 1.
#   program_test.sh <bin dir> <config dir> <English texts>
set -eu
bin=$1
config=$2
english=$3

work=$(mktemp -d)
first=""
cleanup() {
    # Ended, the program still writes its settings: wait for it to go.
    if [ -n "$first" ]; then
        kill "$first" 2>/dev/null || true
        wait "$first" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# An installed tree of its own: bin/ with the program, libraries and
# modules, Config/ with only the definitions of language 1.
mkdir -p "$work/root/bin" "$work/root/Config" "$work/home" "$work/tmp"
cp "$bin/lanvoy" "$bin"/lib*.so* "$bin"/Lanvoy_res*.so "$work/root/bin/"
cp "$config/RUZEZ_1.cfg" "$work/root/Config/"
export HOME="$work/home" TMPDIR="$work/tmp" XDG_CONFIG_HOME="$work/home/.config"
# The X keyboard library hands strndup() a buffer without an end mark, which
# the strict string checks take for an overflow; it is the system's code.
export XDG_RUNTIME_DIR="$work/tmp"
export ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0:strict_string_checks=0"
ini="$work/root/bin/RUZEZ.ini"
lanvoy="$work/root/bin/lanvoy"

# Waits up to 60 s for a visible window whose name matches; prints its id.
# (The names are read as regular expressions.)
window() { timeout 60 xdotool search --sync --onlyvisible --name "$1" | head -n 1; }

echo "== a missing language module"
printf '[Language]\r\nLang=7\r\n' > "$ini"
"$lanvoy" 2> "$work/err" &
pid=$!
window '^Lanvoy$' >/dev/null || fail "no message box"
grep -q "Load resource file \"$work/root/bin/Lanvoy_res7.so\" error!" "$work/err" ||
    fail "the message does not name the module: $(cat "$work/err")"
# The box may still be settling: answer it until the program has ended.
tries=0
while kill -0 "$pid" 2>/dev/null && [ "$tries" -lt 250 ]; do
    for box in $(xdotool search --onlyvisible --name '^Lanvoy$' 2>/dev/null); do
        xdotool windowfocus "$box" key Return 2>/dev/null || true
    done
    tries=$((tries + 1))
    sleep 0.2 # polls the window system, which has no event to wait on here
done
if kill -0 "$pid" 2>/dev/null; then
    kill "$pid"
    fail "the message box could not be answered"
fi
status=0
wait "$pid" || status=$?
[ "$status" -ne 0 ] || fail "exit status 0 after a missing module"

echo "== language 1: English texts, definitions of language 1"
printf '[Language]\r\nLang=1\r\n' > "$ini"
title=$(grep '^15789	' "$english" | cut -f2)
"$lanvoy" &
first=$!
main=$(window "^$title\$") || fail "no main window titled \"$title\""
kill -0 "$first" || fail "the first instance ended"

echo "== a second start"
started=$(date +%s)
timeout 60 "$lanvoy" || fail "the second start did not end by itself at once"
[ $(( $(date +%s) - started )) -le 30 ] || fail "the second start took too long"
kill -0 "$first" || fail "the first instance ended after the second start"
[ "$(xdotool search --onlyvisible --name "^$title\$" | wc -l)" -eq 1 ] ||
    fail "the second start made a window"
xdotool getwindowname "$main" >/dev/null || fail "the first window is gone"

kill "$first"
wait "$first" 2>/dev/null || true
first=""

echo "== language 0 without its definitions: said so, then the window"
printf '[Language]\r\nLang=0\r\n' > "$ini"
"$lanvoy" &
first=$!
window '^Lanvoy$' >/dev/null || fail "no message about the missing definitions"
title=$(grep '^15789	' "$(dirname "$english")/Lanvoy_res0.txt" | cut -f2)
tries=0
while ! xdotool search --onlyvisible --name "^$title\$" >/dev/null 2>&1 && [ "$tries" -lt 250 ]; do
    for box in $(xdotool search --onlyvisible --name '^Lanvoy$' 2>/dev/null); do
        xdotool windowfocus "$box" key Return 2>/dev/null || true
    done
    tries=$((tries + 1))
    sleep 0.2 # polls the window system, which has no event to wait on here
done
window "^$title\$" >/dev/null || fail "no main window after the message"
echo "PASS"
