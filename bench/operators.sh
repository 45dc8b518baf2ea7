#!/usr/bin/env bash
# The cost per operator: 1, 10 and 50 simulated operators (bench/operators.py),
# each refreshing the whole city's live layers (LinkDS and Tfdt) every 5 s as
# the web map does, gzip accepted and If-None-Match sent, for SECONDS each,
# against the real server (sample city, RC simulator, its own MariaDB). Prints
# per minute: database queries of the two layers (the server's own count),
# MariaDB's CPU, the server's CPU and the bytes received; and p50/p95 latency.
# Run it twice to compare: with the layers' default reuse times, and with
# REUSE=0 (answers shared only by calls in flight).
#
#   bench/operators.sh [build dir]   (default: $HVD_BUILD, else build)
#   SECONDS_EACH=120 OPERATORS="1 10 50" REUSE=default|0
set -euo pipefail
seconds=${SECONDS_EACH:-120}
operators=${OPERATORS:-1 10 50}
# shellcheck source=bench/lib.sh
. "$(dirname "$0")/lib.sh" "${1:-}"

if [ "${REUSE:-default}" = 0 ]; then
  export HVD_COM_ENV="[ANSWER-REUSE] LinkDS=0 Tfdt=0"
fi
start_city
base=$HVD_BASE_URL
for _ in $(seq 1 100); do curl -sf "$base/datasnap/rest/TServerMethods/EchoString/up" >/dev/null && break; sleep 0.2; done
sleep 3  # the first RC snapshot gives the running plans
db_pid=$(cat "$HVD_DB_DIR/mariadbd.pid")

# The city's extent, as the server states it (the web map's home view).
box=$(curl -s "$base/api/lc/alarms" | python3 -c '
import json, sys
e = json.load(sys.stdin)["extent"]
print("%.6f,%.6f,%.6f,%.6f" % (e[0] - 0.001, e[1] - 0.001, e[2] + 0.001, e[3] + 0.001))')

cpu_ms() {  # user + system CPU of a process, in ms
  awk -v hz="$(getconf CLK_TCK)" '{ print int(($14 + $15) * 1000 / hz) }' "/proc/$1/stat"
}
queries() {  # the database queries of LinkDS and Tfdt so far
  curl -s "$base/metrics" | awk '/^hvd_db_operations_total\{operation="(LinkDS|Tfdt)",step="query"\}/ { n += $2 } END { print n + 0 }'
}

printf '%-9s %12s %14s %14s %12s %8s %8s %s\n' operators "queries/min" "db CPU ms/min" "hvd CPU ms/min" "MB/min" p50_ms p95_ms statuses
for n in $operators; do
  q0=$(queries); d0=$(cpu_ms "$db_pid"); s0=$(cpu_ms "$HVD_SERVER_PID")
  result=$(python3 "$root/bench/operators.py" "$base" "$box" "$n" "$seconds")
  q1=$(queries); d1=$(cpu_ms "$db_pid"); s1=$(cpu_ms "$HVD_SERVER_PID")
  python3 - "$result" "$n" "$seconds" "$((q1 - q0))" "$((d1 - d0))" "$((s1 - s0))" <<'PY'
import json, sys
r = json.loads(sys.argv[1]); n, secs, q, d, s = sys.argv[2], float(sys.argv[3]), *map(int, sys.argv[4:7])
per = 60 / secs
print("%-9s %12.1f %14.0f %14.0f %12.2f %8s %8s %s" % (n, q * per, d * per, s * per, r["bytes"] * per / 1e6,
      r["p50_ms"], r["p95_ms"], r["statuses"]))
PY
done
