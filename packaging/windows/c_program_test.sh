#!/usr/bin/env bash
# The ZIP of the Windows binaries, used as a shop would: a C program built
# for Windows against its headers and DLL sends a file, under Wine, to a
# cncsim that runs on this Linux machine over UDP.
# usage: c_program_test.sh WINDOWS-BUILD-DIR SOURCE-DIR [LINUX-CNCSIM]
# Exits 77 (skipped) without a Linux cncsim.
set -euo pipefail
build=$1
src=$2
linux_cncsim=${3:-}
if [ -z "$linux_cncsim" ] || [ ! -x "$linux_cncsim" ]; then
    echo "[   NOTE   ] no Linux cncsim given (SUITE_LINUX_CNCSIM): left out"
    exit 77
fi
# shellcheck source=scripts/lib/cncsim.sh
source "$src/scripts/lib/cncsim.sh"
use_cncsim "$linux_cncsim"

(cd "$build" && cpack -G ZIP -B "$work/zip" >/dev/null)
zip=$(echo "$work"/zip/cnccommsuite-*-windows-x64.zip)
mkdir -p "$work/unzipped"
(cd "$work/unzipped" && cmake -E tar xf "$zip")
tree=$(echo "$work"/unzipped/cnccommsuite-*-windows-x64)
for f in bin/libbrevix.dll bin/libhalvern.dll bin/lanvoy-cli.exe bin/cncsim.exe \
         include/brevix/comm_sock.h include/brevix/tffc.h include/halvern/halvern.h \
         lib/libbrevix.dll.a README.txt; do
    [ -f "$tree/$f" ] || { echo "the ZIP has no $f" >&2; exit 1; }
done

x86_64-w64-mingw32-gcc -std=c11 -Wall -Wextra -Werror -I "$tree/include" \
    -o "$tree/bin/send_file.exe" "$src/packaging/windows/send_file.c" "$tree/lib/libbrevix.dll.a"

awk 'BEGIN { for (i = 0; i < 3000; i++) printf "N%d G01 X%.3f Y%.3f\r\n", i, i / 7, i / 11 }' \
    > "$work/O1234.NC"
mkdir -p "$work/store"
start_sim --root "$work/store" --udp 0
wine "$tree/bin/send_file.exe" 127.0.0.1 "$sim_where" "$(winepath -w "$work/O1234.NC")" O1234.NC
cmp "$work/O1234.NC" "$work/store/O1234.NC"
echo "the C program's file arrived whole"
