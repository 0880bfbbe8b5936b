#!/usr/bin/env python3
"""lanvoyd under a service manager: it says READY=1 once it answers, feeds
the watchdog at half its interval, says STOPPING=1 on SIGTERM and ends with
status 0. The manager's side is a datagram socket, as systemd's is."""
import os
import socket
import subprocess
import sys
import tempfile

lanvoyd = sys.argv[1]
with tempfile.TemporaryDirectory() as work:
    path = os.path.join(work, "notify")
    manager = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
    manager.bind(path)
    manager.settimeout(30)
    env = dict(os.environ, NOTIFY_SOCKET=path, WATCHDOG_USEC="400000")
    env.pop("WATCHDOG_PID", None)
    service = subprocess.Popen(
        [lanvoyd, "--config", "/dev/null", "--data", os.path.join(work, "data"), "--port", "0",
         "--probe", "0"], env=env, stderr=subprocess.DEVNULL)
    told = []
    try:
        while "READY=1" not in told:
            told += manager.recv(4096).decode().split("\n")
        feeds = 0
        while feeds < 3:
            if "WATCHDOG=1" in manager.recv(4096).decode().split("\n"):
                feeds += 1
        service.terminate()
        while "STOPPING=1" not in told:
            told += manager.recv(4096).decode().split("\n")
        status = service.wait(30)
    finally:
        service.kill()
    assert status == 0, f"lanvoyd ended with status {status} after SIGTERM"
    assert any(t.startswith("STATUS=answering on 127.0.0.1:") for t in told), told
print("PASS")
