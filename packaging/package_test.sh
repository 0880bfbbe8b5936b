#!/bin/sh
# Builds the Debian package from a build tree, unpacks it into a temporary
# root (dpkg -x) and starts its programs from there as a user would: lanvoy
# and sorlet with a fresh HOME reach their main windows (lanvoy in the
# language of the locale: English for LANG=C.UTF-8, Chinese with
# LC_MESSAGES=zh_CN.UTF-8)
# and, ended as a desktop session ends them, write their settings under HOME
# and nothing into the installed tree; lanvoy-cli from the package moves a
# file to cncsim from the package. Run under xvfb-run with "-ac" (the
# programs run as an unprivileged user when the test runs as root, since
# root may write the installed tree).
#   package_test.sh <build dir> <Lanvoy texts (language 0)>
set -eu
build=$1
texts=$2
english=$(dirname "$texts")/Lanvoy_res1.txt

work=$(mktemp -d)
pids=""
cleanup() {
    for p in $pids; do
        kill "$p" 2>/dev/null || true
        wait "$p" 2>/dev/null || true
    done
    chmod -R u+w "$work" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
chmod 755 "$work"

echo "== the package"
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/deb" > "$work/cpack.log" 2>&1 ||
    fail "cpack: $(tail -5 "$work/cpack.log")"
deb=$(ls "$work"/deb/*.deb)
dpkg-deb -f "$deb" Depends | grep -q 'libqt6widgets6' || fail "no dependency on Debian's Qt 6"
dpkg -x "$deb" "$work/root"
prefix="$work/root/opt/cnccommsuite"
for f in bin/lanvoy bin/sorlet bin/lanvoy-cli bin/cncsim bin/libbrevix.so bin/libhalvern.so \
         bin/Lanvoy_res0.so bin/Sorlet_res1.so Config/RUZEZ_0.cfg include/brevix/comm_sock.h \
         include/halvern/halvern.h lib/pkgconfig/brevix.pc share/applications/lanvoy.desktop \
         share/mime/packages/cnccommsuite-mime.xml share/man/man1/lanvoy-cli.1 \
         share/man/man1/lanvoy.1 share/man/man1/sorlet.1; do
    [ -e "$prefix/$f" ] || fail "the package lacks $f"
done
for f in bin/lanvoyd share/lanvoyd/lanvoyd.service share/lanvoyd/lanvoyd.conf \
         share/lanvoyd/web/index.html; do
    [ -e "$prefix/$f" ] || fail "the package lacks $f"
done
dpkg-deb -I "$deb" postinst | grep -q 'adduser --system' || fail "no user made for lanvoyd"
grep -q '^Type=notify' "$prefix/share/lanvoyd/lanvoyd.service" || fail "the unit is not Type=notify"
# The package of ./scripts/package also places them where the system looks.
if [ -e "$work/root/lib/systemd/system/lanvoyd.service" ]; then
    dpkg-deb -I "$deb" conffiles | grep -qx '/etc/lanvoyd/lanvoyd.conf' ||
        fail "lanvoyd.conf is not a configuration file of the package"
fi

# The installed tree as a package leaves it: not writable by its users.
chmod -R a-w "$work/root"

# A user of its own with an empty home.
home="$work/home"
mkdir -p "$home" "$work/run"
as=""
if [ "$(id -u)" -eq 0 ]; then
    chown 65534:65534 "$home" "$work/run"
    as="setpriv --reuid=65534 --regid=65534 --clear-groups"
fi
# The X keyboard library hands strndup() a buffer without an end mark, which
# the strict string checks take for an overflow; it is the system's code.
user_env="HOME=$home XDG_RUNTIME_DIR=$work/run ASAN_OPTIONS=detect_leaks=0:strict_string_checks=0"
ini="$home/.config/cnccommsuite/RUZEZ.ini"

# run_window PROGRAM TITLE [MESSAGES]: starts it with LANG=C.UTF-8 and
# LC_MESSAGES=MESSAGES when given (the language of its texts), waits for its
# window and checks its title, ends it with SIGTERM and checks that it wrote
# its settings under HOME.
run_window() {
    rm -f "$ini"
    messages=""
    [ -z "${3:-}" ] || messages="LC_MESSAGES=$3"
    # shellcheck disable=SC2086
    env -u XDG_CONFIG_HOME -u XDG_DATA_HOME -u RUZEZ_INI -u LC_ALL -u LC_MESSAGES \
        LANG=C.UTF-8 $messages $user_env $as "$prefix/bin/$1" &
    pid=$!
    pids="$pids $pid"
    window=$(timeout 60 xdotool search --sync --onlyvisible --pid "$pid" | head -n 1)
    [ -n "$window" ] || fail "$1: no window"
    # The title as the window gives it in UTF-8: a program whose locale is
    # not installed here gives the older name property in another encoding,
    # which a search by name would read.
    title=$(xdotool getwindowname "$window")
    [ "$title" = "$2" ] || fail "$1: the window is titled \"$title\", not \"$2\""
    kill -TERM "$pid"
    status=0
    wait "$pid" || status=$?
    [ "$status" -eq 0 ] || fail "$1 ended with status $status after SIGTERM"
    [ -s "$ini" ] || fail "$1 wrote no settings under HOME"
    grep -q 'CommSet' "$ini" || fail "$1: no [CommSet] in $ini"
    [ ! -e "$prefix/bin/RUZEZ.ini" ] || fail "$1 wrote into the installed tree"
}

echo "== lanvoy in an English locale, then in a Chinese one"
run_window lanvoy "$(grep '^15789	' "$english" | cut -f2)"
run_window lanvoy "$(grep '^15789	' "$texts" | cut -f2)" zh_CN.UTF-8
echo "== sorlet"
run_window sorlet 'O0000 - Sorlet'

echo "== lanvoy-cli to cncsim, both from the package"
mkdir -p "$work/store" "$work/programs"
printf '%%\r\nO0001\r\nG00 X1 Y2\r\nM30\r\n%%\r\n' > "$work/programs/O0001"
mkfifo "$work/sim.out"
"$prefix/bin/cncsim" --root "$work/store" --udp 0 > "$work/sim.out" 2>/dev/null &
pids="$pids $!"
exec 3< "$work/sim.out"
read -r ready kind where <&3 || true
[ "$ready" = READY ] || fail "cncsim did not start"
"$prefix/bin/lanvoy-cli" --udp "127.0.0.1:$where" put "$work/programs/O0001" > /dev/null ||
    fail "lanvoy-cli could not send"
cmp "$work/programs/O0001" "$work/store/O0001" || fail "the CNC holds other bytes"

echo "== lanvoyd from the package, until SIGTERM"
mkfifo "$work/lanvoyd.out"
"$prefix/bin/lanvoyd" --foreground --config "$prefix/share/lanvoyd/lanvoyd.conf" \
    --data "$work/lanvoyd" --port 0 2> "$work/lanvoyd.out" &
service=$!
pids="$pids $service"
exec 4< "$work/lanvoyd.out"
read -r started <&4 || true
case "$started" in *"answering on http://127.0.0.1:"*) ;; *) fail "lanvoyd did not start: $started" ;; esac
kill -TERM "$service"
status=0
wait "$service" || status=$?
[ "$status" -eq 0 ] || fail "lanvoyd ended with status $status after SIGTERM"
echo "PASS"
