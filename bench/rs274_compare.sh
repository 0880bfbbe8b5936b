#!/bin/sh
# The CPU time lanvoy-cli inspect takes on a 1,000,000-line mill program,
# against LinuxCNC's standalone interpreter rs274 (Debian's linuxcnc-uspace)
# on the same file: goal, inspect at least 5 times cheaper. Not part of the
# test run; without rs274 it says how to get it and does nothing.
#
#   bench/rs274_compare.sh BUILD/bin/lanvoy-cli
set -eu
cli=${1:?usage: rs274_compare.sh PATH/TO/lanvoy-cli}
if ! command -v rs274 >/dev/null 2>&1; then
    echo "rs274 is not installed (apt-get install linuxcnc-uspace): nothing compared"
    exit 0
fi
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
prog="$dir/MILL.ngc"
# Pockets of ten lines: up, over, down, feeds and half circles; the same
# figures as the model's own bench, in words both interpreters read.
awk 'BEGIN {
    print "G21 G90 G17 G54 G94"; print "F600"
    for (g = 0; g < 99999; ++g) {
        x = 100 + g % 10 * 30; y = 100 + g % 40 * 5
        print "G0 Z2."
        printf "G0 X%.3f Y%.3f\n", x, y
        print "G1 Z-1.000 F600"
        printf "G1 X%.3f Y%.3f F1200\n", x + 12.345, y + 0.5
        printf "G2 X%.3f Y%.3f I2.5 J0\n", x + 17.345, y + 0.5
        printf "G1 X%.3f Y%.3f\n", x + 24.47, y + 0.25
        printf "G3 X%.3f Y%.3f I1.75 J0\n", x + 27.97, y + 0.25
        printf "G1 X%.3f Y%.3f\n", x + 27.97, y + 1.5
        printf "G2 X%.3f Y%.3f I0 J1.5\n", x + 27.97, y + 4.5
        printf "G1 X%.3f Y%.3f\n", x + 7.97, y + 5.375
    }
    print "G0 Z50."; print "M30"
}' > "$prog"
cpu() { # the user and system seconds of a command, summed
    /usr/bin/time -f "%U %S" -o "$dir/time" "$@" >/dev/null 2>&1 || true
    awk '{ print $1 + $2 }' "$dir/time"
}
ours=$(cpu "$cli" inspect "$prog")
theirs=$(cpu rs274 -g "$prog" "$dir/canon.out")
echo "1,000,000 lines: lanvoy-cli inspect $ours s CPU, rs274 $theirs s CPU"
awk -v a="$ours" -v b="$theirs" 'BEGIN {
    r = a > 0 ? b / a : 0
    printf "rs274 / inspect = %.1f (goal >= 5)\n", r
    exit r >= 5 ? 0 : 1
}'
