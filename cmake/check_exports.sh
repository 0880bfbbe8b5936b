#!/bin/sh
# Compares the dynamic symbols a library defines with the expected list.
# usage: check_exports.sh <library> <expected-list>
set -eu
lib=$1
expected=$2
actual=$(nm -D --defined-only "$lib" | awk '{print $3}' | grep -v -E '^(_init|_fini)$' | sort)
if ! printf '%s\n' "$actual" | diff -u "$expected" -; then
    echo "exported symbols of $lib differ from $expected" >&2
    exit 1
fi
