#!/usr/bin/env python3
"""Null-modem pairs of pseudo-terminals for the Windows tests under Wine.

usage: null-modems.py FOLDER COUNT

Makes COUNT pairs of pseudo-terminals joined like a null-modem cable: what
is written to one side of a pair is read on the other. Pair k's sides are
linked from FOLDER/a<k> and FOLDER/b<k>, which Wine maps to COM ports. Each
side stays open here as well, so that a program closing and opening its
port never hangs the line up. Prints "ready" when the links are there and
runs until its standard input closes (or it is killed).
"""

import os
import select
import sys
import tty


def main():
    folder, count = sys.argv[1], int(sys.argv[2])
    os.makedirs(folder, exist_ok=True)
    partner = {}  # master -> the master of the other side
    keep = []  # the slave sides, held open
    for k in range(count):
        sides = []
        for name in ("a", "b"):
            master, slave = os.openpty()
            tty.setraw(slave)
            os.set_blocking(master, False)
            link = os.path.join(folder, f"{name}{k}")
            if os.path.lexists(link):
                os.unlink(link)
            os.symlink(os.ttyname(slave), link)
            sides.append(master)
            keep.append(slave)
        partner[sides[0]] = sides[1]
        partner[sides[1]] = sides[0]
    print("ready", flush=True)

    pending = {m: b"" for m in partner}  # bytes waiting for the partner
    stdin = sys.stdin.fileno()
    while True:
        writers = [partner[m] for m in partner if pending[m]]
        readable, writable, _ = select.select(list(partner) + [stdin], writers, [])
        if stdin in readable and not os.read(stdin, 4096):
            return
        for m in readable:
            if m == stdin:
                continue
            try:
                pending[m] += os.read(m, 65536)
            except (BlockingIOError, OSError):
                pass
        for m in partner:
            if pending[m] and partner[m] in writable:
                try:
                    n = os.write(partner[m], pending[m])
                    pending[m] = pending[m][n:]
                except (BlockingIOError, OSError):
                    pass


if __name__ == "__main__":
    main()
