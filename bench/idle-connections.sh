#!/usr/bin/env bash
# Idle connections: the listener's resident memory with 10,000 open and idle
# client connections, and the latency of requests made meanwhile (100 on new
# connections, each timed from connect to the whole answer).
# Builds nothing. Usage: bench/idle-connections.sh [build-dir] (default: $HVD_BUILD, else build)
#   CONNECTIONS=10000
set -euo pipefail

# shellcheck source=bench/lib.sh
. "$(dirname "$0")/lib.sh" "${1:-}"
server="$build/bench/http_server_bench"
connections=${CONNECTIONS:-10000}
[ -x "$server" ] || { echo "missing $server: build the target http_server_bench first" >&2; exit 1; }

start_hvd "$server"
rss() { awk '/VmRSS/ {print $2}' "/proc/$server_pid/status"; }

before=$(rss)
python3 - "$hvd_port" "$connections" "$server_pid" "$before" <<'PY'
import resource, socket, sys, time
port, count, pid, before = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3], int(sys.argv[4])
soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
idle = []
for _ in range(count):
    s = socket.create_connection(("127.0.0.1", port))
    idle.append(s)
time.sleep(1)  # let the server admit them all
rss = int([l.split()[1] for l in open(f"/proc/{pid}/status") if l.startswith("VmRSS")][0])
times = []
request = b"GET /datasnap/rest/TServerMethods/EchoString/abc HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"
for _ in range(100):
    start = time.perf_counter()
    with socket.create_connection(("127.0.0.1", port)) as s:
        s.sendall(request)
        answer = b""
        while chunk := s.recv(4096):
            answer += chunk
    times.append((time.perf_counter() - start) * 1000)
    assert answer.startswith(b"HTTP/1.1 200"), answer[:40]
times.sort()
print(f"{count} idle connections: server RSS {before} kB -> {rss} kB (+{(rss - before) / 1024:.1f} MB, "
      f"{(rss - before) * 1024 / count:.0f} bytes each)")
print(f"100 requests meanwhile: p50 {times[49]:.2f} ms, p99 {times[98]:.2f} ms, max {times[99]:.2f} ms")
PY
