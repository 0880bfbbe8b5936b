#!/usr/bin/env python3
"""lanvoyd under a shop's load, against cncsim processes on 127.0.0.x.

- 50 machines, one 500 KB program sent to each at once: all byte for byte,
  and the time against one machine's alone;
- 20 DNC runs at once over pseudo-terminals paced at 9600 baud: each run's
  time against one run's alone;
- the service's memory per machine (resident set, before and after adding
  the machines);
- the API's 99th-percentile answer time (GET /api/v1/machines) while all
  of this runs.

usage: service_shop.py BIN-DIR [MACHINES] [DNC-RUNS]
"""
import http.client
import json
import os
import random
import re
import subprocess
import sys
import tempfile
import threading
import time

BIN = sys.argv[1]
MACHINES = int(sys.argv[2]) if len(sys.argv) > 2 else 50
DNC_RUNS = int(sys.argv[3]) if len(sys.argv) > 3 else 20
work = tempfile.mkdtemp(prefix="lanvoyd-bench-")
children = []


def start(args, **kw):
    p = subprocess.Popen(args, stdout=subprocess.PIPE, text=True, **kw)
    children.append(p)
    return p


def cncsim(address, root, *extra):
    os.makedirs(root, exist_ok=True)
    p = start([f"{BIN}/cncsim", "--bind", address, "--root", root, *extra])
    ready = p.stdout.readline().split()
    assert ready[0] == "READY", ready
    return ready[2]


class Api:
    def __init__(self, port, token):
        self.port, self.token = port, token

    def call(self, method, path, body=None):
        c = http.client.HTTPConnection("127.0.0.1", self.port, timeout=60)
        c.request(method, path, json.dumps(body) if body is not None else None,
                  {"Authorization": "Bearer " + self.token, "Content-Type": "application/json"})
        r = c.getresponse()
        data = json.loads(r.read() or b"null")
        c.close()
        return r.status, data

    def wait_all(self, ids):
        ends = {}
        while len(ends) < len(ids):
            for i in ids:
                if i not in ends:
                    _, job = self.call("GET", f"/api/v1/jobs/{i}")
                    if job["endedAt"] is not None:
                        ends[i] = job
            time.sleep(0.05)
        return ends


def rss_kb(pid):
    with open(f"/proc/{pid}/status") as f:
        return int(re.search(r"VmRSS:\s+(\d+)", f.read()).group(1))


def machine(name, folder, link):
    os.makedirs(folder, exist_ok=True)
    return {"name": name, "model": "QT40 Mill (TFFC)", "folder": folder, "link": link}


def timed_jobs(api, jobs):
    start_t = time.monotonic()
    ids = []
    for name, request in jobs:
        status, job = api.call("POST", f"/api/v1/machines/{name}/jobs", request)
        assert status == 201, job
        ids.append(job["id"])
    ends = api.wait_all(ids)
    return time.monotonic() - start_t, ends


def main():
    data = f"{work}/data"
    token = subprocess.run([f"{BIN}/lanvoyd", "--config", "/dev/null", "--data", data,
                            "--add-token", "admin"], capture_output=True, text=True,
                           check=True).stdout.strip()
    service = subprocess.Popen([f"{BIN}/lanvoyd", "--foreground", "--config", "/dev/null",
                                "--data", data, "--port", "0", "--probe", "0"],
                               stderr=subprocess.PIPE, text=True)
    children.append(service)
    port = int(re.search(r"127\.0\.0\.1:(\d+)", service.stderr.readline()).group(1))
    api = Api(port, token)
    rss_empty = rss_kb(service.pid)

    program = random.Random(1).randbytes(500 * 1024)
    for i in range(MACHINES):
        address = f"127.0.{1 + i // 250}.{2 + i % 250}"
        udp = cncsim(address, f"{work}/cnc{i}", "--udp", "0")
        folder = f"{work}/folder{i}"
        status, body = api.call("POST", "/api/v1/machines",
                                machine(f"m{i}", folder, {"kind": "udp", "host": address,
                                                          "port": int(udp)}))
        assert status == 201, body
        with open(f"{folder}/BIG.NC", "wb") as f:
            f.write(program)
    rss_machines = rss_kb(service.pid)

    # The API's answer times, measured all along.
    answers, done = [], threading.Event()

    def ask():
        while not done.is_set():
            t = time.monotonic()
            api.call("GET", "/api/v1/machines")
            answers.append(time.monotonic() - t)
            time.sleep(0.02)

    asker = threading.Thread(target=ask)
    asker.start()

    alone, _ = timed_jobs(api, [("m0", {"kind": "put", "files": ["BIG.NC"]})])
    together, ends = timed_jobs(api, [(f"m{i}", {"kind": "put", "files": ["BIG.NC"]})
                                      for i in range(MACHINES)])
    failed = [j for j in ends.values() if j["state"] != "done"]
    wrong = [i for i in range(MACHINES)
             if open(f"{work}/cnc{i}/BIG.NC", "rb").read() != program]
    print(f"{MACHINES} machines, 500 KB each at once: {together:.2f} s "
          f"(one alone: {alone:.2f} s), {len(failed)} failed, {len(wrong)} differ")

    # DNC over paced lines: one alone, then all at once.
    lines = "".join(f"N{n} G01 X{n % 97}.5 Y{n % 89}.25\r\n" for n in range(1, 601))
    dnc_program = "%\r\nO7000\r\n" + lines + "M30\r\n%\r\n"
    for i in range(DNC_RUNS):
        pty = cncsim("127.0.0.1", f"{work}/dnc{i}", "--serial", "--baud", "9600")
        folder = f"{work}/dncfolder{i}"
        status, body = api.call("POST", "/api/v1/machines",
                                machine(f"d{i}", folder, {"kind": "serial", "serial": pty,
                                                          "baud": 9600}))
        assert status == 201, body
        with open(f"{folder}/O7000.NC", "w") as f:
            f.write(dnc_program)
    # A run's own time, as lanvoy-cli measures it from its start packet to
    # the last acknowledgement: what the line gives each run.
    _, ends = timed_jobs(api, [("d0", {"kind": "dnc", "file": "O7000.NC"})])
    alone = next(iter(ends.values()))["result"]["seconds"]
    dnc_together, ends = timed_jobs(api, [(f"d{i}", {"kind": "dnc", "file": "O7000.NC"})
                                          for i in range(DNC_RUNS)])
    failed = [j for j in ends.values() if j["state"] != "done"]
    slowest = max(j["result"]["seconds"] for j in ends.values() if j["result"])
    print(f"{DNC_RUNS} DNC runs at 9600 baud at once: the slowest took {slowest:.2f} s, "
          f"one alone {alone:.2f} s ({100 * (slowest / alone - 1):+.1f} %); "
          f"{dnc_together:.1f} s for all from the first queued to the last ended; "
          f"{len(failed)} failed")

    done.set()
    asker.join()
    answers.sort()
    p99 = answers[int(len(answers) * 0.99) - 1] if answers else 0
    print(f"memory: {rss_empty} KB with no machine, "
          f"{(rss_machines - rss_empty) / MACHINES:.0f} KB per machine; "
          f"API answers (GET /api/v1/machines, {len(answers)} asked): "
          f"median {1000 * answers[len(answers) // 2]:.1f} ms, 99th percentile {1000 * p99:.1f} ms")


try:
    main()
finally:
    for c in children:
        c.terminate()
    for c in children:
        c.wait()
    subprocess.run(["rm", "-rf", work])
