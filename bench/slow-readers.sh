#!/usr/bin/env bash
# Slow readers of large answers: the server with the sample city, CLIENTS
# clients that each ask for the whole-city `Link` (about 6.4 MB, not gzipped)
# and read 4 KB of it every 15 s, asking again whenever the server cuts them
# off, for DURATION seconds; then they leave and the server idles for AFTER
# seconds. Reported: the server's resident set before, its peak while they
# read, and after they left (each 5 s), and what /metrics counted (answers
# cut off by the minimum send rate and by the answer budget).
#
#   bench/slow-readers.sh [build dir]   (default: $HVD_BUILD, else build; needs halvard,
#                                        halvard-rcsim, halvard-citygen, halvard-passwd)
#   CLIENTS=60 DURATION=60 AFTER=60 HVD_CITY=city
#   HVD_COM_ENV="MIN_SEND_RATE=0 ANSWER_BUDGET_MB=100000": as before the rate and the budget
set -euo pipefail
clients=${CLIENTS:-60}
seconds=${DURATION:-60}
after=${AFTER:-60}
# shellcheck source=bench/lib.sh
. "$(dirname "$0")/lib.sh" "${1:-}"

start_city
link="/datasnap/rest/TServerMethods/Link/126.0,37.0,128.0,38.0"
# The whole city once, as a map would ask for it, so that the server's
# figure before includes what serving it once leaves behind.
bytes=$(curl -sf -o /dev/null -w '%{size_download}' "$HVD_BASE_URL$link")
echo "whole-city Link: $bytes bytes; server pid $HVD_SERVER_PID"
sleep 5

python3 - "$HVD_HTTP_PORT" "$HVD_SERVER_PID" "$clients" "$seconds" "$after" "$link" <<'PY'
import socket, sys, threading, time
port, pid, clients, seconds, after, link = (int(sys.argv[1]), sys.argv[2], int(sys.argv[3]),
                                            int(sys.argv[4]), int(sys.argv[5]), sys.argv[6])

def rss_mb():
    for line in open(f"/proc/{pid}/status"):
        if line.startswith("VmRSS"):
            return int(line.split()[1]) / 1024

def metrics():
    with socket.create_connection(("127.0.0.1", port)) as s:
        s.sendall(b"GET /metrics HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n")
        page = b""
        while chunk := s.recv(65536):
            page += chunk
    wanted = ("hvd_http_answers_cut_total", "hvd_http_budget_refused_total",
              "hvd_http_answer_bytes_waiting", "hvd_http_dispatch_refused_total",
              "hvd_http_answer_budget_bytes", "hvd_http_timeouts_total{kind=\"write\"}")
    return [l for l in page.decode().splitlines() if l.startswith(wanted)]

before = rss_mb()
stop = time.monotonic() + seconds
asked = cut = 0
lock = threading.Lock()

def reader():
    global asked, cut
    request = f"GET {link} HTTP/1.1\r\nHost: x\r\n\r\n".encode()
    while time.monotonic() < stop:
        try:
            s = socket.create_connection(("127.0.0.1", port))
            s.sendall(request)
            with lock:
                asked += 1
            s.settimeout(1)
            while time.monotonic() < stop:
                try:
                    if not s.recv(4096):
                        raise ConnectionError("closed")
                except socket.timeout:
                    continue  # the answer is still being made
                wake = time.monotonic() + 15
                while time.monotonic() < min(wake, stop):
                    time.sleep(0.5)
            s.close()
        except OSError:
            with lock:
                cut += 1
            time.sleep(0.5)

threads = [threading.Thread(target=reader) for _ in range(clients)]
for t in threads:
    t.start()
peak, samples = before, []
while time.monotonic() < stop:
    time.sleep(1)
    now = rss_mb()
    peak = max(peak, now)
    samples.append(now)
for t in threads:
    t.join()
print(f"{clients} slow readers for {seconds} s: {asked} answers asked for, {cut} cut off")
print("RSS each 10 s while they read (MB): " + " ".join(f"{v:.0f}" for v in samples[9::10]))
print(f"RSS: {before:.1f} MB before, peak {peak:.1f} MB (+{peak - before:.1f} MB)")
for line in metrics():
    print("  " + line)
left = time.monotonic()
back = None
trail = []
while time.monotonic() - left < after:
    time.sleep(5)
    now = rss_mb()
    trail.append(now)
    if back is None and now - before < 10:
        back = time.monotonic() - left
print(f"after they left, each 5 s (MB): " + " ".join(f"{v:.1f}" for v in trail))
print(f"RSS {trail[-1] - before:+.1f} MB against before after {after} s; within 10 MB of before "
      + (f"after {back:.0f} s" if back is not None else "not within the time"))
PY
