#!/usr/bin/env python3
"""Simulated operators, each refreshing the whole city's live layers as the
web map does: every PERIOD seconds (each operator at its own moment) it asks
for LinkDS and Tfdt over the same box, with gzip accepted, its REST session
and the entity tag of its last answer sent back (If-None-Match).

  operators.py <base url> <box> <operators> <seconds> [period]

Prints one JSON line: requests, answers by status, p50/p95/max latency in ms
and the bytes received (header and body)."""
import http.client
import json
import random
import sys
import threading
import time
import urllib.parse

base, box, count, seconds = sys.argv[1], sys.argv[2], int(sys.argv[3]), float(sys.argv[4])
period = float(sys.argv[5]) if len(sys.argv) > 5 else 5.0
url = urllib.parse.urlsplit(base)
layers = ["LinkDS", "Tfdt"]
lock = threading.Lock()
latencies, statuses, received = [], {}, [0]
start = time.monotonic()
deadline = start + seconds


def operator(seed):
    rnd = random.Random(seed)
    conn = http.client.HTTPConnection(url.hostname, url.port, timeout=60)
    session, tags = None, {}
    tick = start + rnd.uniform(0, period)
    while tick < deadline:
        time.sleep(max(0.0, tick - time.monotonic()))
        for layer in layers:
            headers = {"Accept-Encoding": "gzip, deflate"}
            if session:
                headers["Pragma"] = "dssession=" + session
            if layer in tags:
                headers["If-None-Match"] = tags[layer]
            began = time.monotonic()
            try:
                conn.request("GET", "/datasnap/rest/TServerMethods/%s/%s" % (layer, box), headers=headers)
                res = conn.getresponse()
                body = res.read()
            except (OSError, http.client.HTTPException):
                conn.close()
                conn = http.client.HTTPConnection(url.hostname, url.port, timeout=60)
                with lock:
                    statuses["error"] = statuses.get("error", 0) + 1
                continue
            took = (time.monotonic() - began) * 1000
            head = sum(len(k) + len(v) + 4 for k, v in res.getheaders()) + 17
            pragma = res.getheader("Pragma") or ""
            for item in pragma.split(","):
                if item.strip().startswith("dssession="):
                    session = item.strip()[len("dssession="):]
            if res.getheader("ETag"):
                tags[layer] = res.getheader("ETag")
            with lock:
                latencies.append(took)
                statuses[res.status] = statuses.get(res.status, 0) + 1
                received[0] += head + len(body)
        tick += period


threads = [threading.Thread(target=operator, args=(i,)) for i in range(count)]
for t in threads:
    t.start()
for t in threads:
    t.join()
latencies.sort()
pick = lambda q: round(latencies[min(len(latencies) - 1, int(q * len(latencies)))], 1) if latencies else None
print(json.dumps({"operators": count, "requests": len(latencies), "statuses": {str(k): v for k, v in statuses.items()},
                  "p50_ms": pick(0.50), "p95_ms": pick(0.95), "max_ms": pick(1.0), "bytes": received[0]}))
