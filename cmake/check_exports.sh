#!/bin/sh
# Compares the dynamic symbols a library defines with the expected list.
# usage: check_exports.sh <library> <expected-list> [<objdump>]
# With an objdump, the library is a Windows DLL and its export table is read.
set -eu
lib=$1
expected=$2
if [ $# -ge 3 ]; then
    # The names follow the "[Ordinal/Name Pointer] Table" heading, one a line:
    # "	[   0] CommDev_Close".
    actual=$("$3" -p "$lib" | awk '/^\[Ordinal\/Name Pointer\] Table/ { names = 1; next }
                                   names && /^[ \t]*\[ *[0-9]+\]/ { print $NF; next }
                                   names { names = 0 }' | sort)
else
    actual=$(nm -D --defined-only "$lib" | awk '{print $3}' | grep -v -E '^(_init|_fini)$' | sort)
fi
if ! printf '%s\n' "$actual" | diff -u "$expected" -; then
    echo "exported symbols of $lib differ from $expected" >&2
    exit 1
fi
