#!/usr/bin/env bash
# GEOM read as MariaDB stores it against GEOM read as the server's text
# (ST_AsText), over HTTP on the sample city, in one run with the cases
# interleaved round by round so that both paths see the same machine:
#  - Link and LinkDS on the quarter and whole-city boxes, one connection
#    (wrk -t1 -c1): latency p50, our CPU and mariadbd's per request (from
#    /proc/<pid>/stat over the run);
#  - Link at 8 connections (wrk -t2 -c8): requests per second;
#  - whole-city Link without and with a pool of 32 connections.
# Builds nothing. Usage: bench/geometry.sh [build-dir] (default: $HVD_BUILD, else build)
# Needs the targets http_server_bench, halvard-citygen.
#   ROUNDS=3  DURATION=8s  QUARTER=126.8,37.4,127.0,37.55  CITY=126.0,37.0,128.0,38.0
set -euo pipefail
# shellcheck source=bench/lib.sh
. "$(dirname "$0")/lib.sh" "${1:-}"
rounds=${ROUNDS:-3}
duration=${DURATION:-8s}
quarter=${QUARTER:-126.8,37.4,127.0,37.55}
city=${CITY:-126.0,37.0,128.0,38.0}
for t in bench/http_server_bench halvard-citygen; do
  [ -x "$build/$t" ] || { echo "missing $build/$t: build it first" >&2; exit 1; }
done

dbdir=$build/benchdb
at_exit+=('"$root/scripts/testdb" stop "$dbdir" >/dev/null 2>&1')
city_db "$dbdir" city
export HVD_BENCH_DATABASE=scsdb
# LinkDS draws only links whose movement has a record of the last 120 s: the
# records are moved an hour ahead, so that every run sees all of them.
mariadb --no-defaults --user="$HVD_DB_USER" --password="$HVD_DB_PASSWORD" --socket="$HVD_DB_SOCKET" scsdb -e "
  SET @shift = (SELECT TIMESTAMPDIFF(SECOND, MIN(INT_CREDATE), NOW()) + 3600 FROM SCS_L_INTTRAFFIC);
  UPDATE SCS_L_INTTRAFFIC SET INT_CREDATE = INT_CREDATE + INTERVAL @shift SECOND;
  ANALYZE TABLE SCS_L_INTTRAFFIC" >/dev/null  # settled now: a plan that changes midway would reorder LinkDS

start_server() {  # start_server <name> <binary 0|1> <pool size>
  start_bench "$1" HVD_BENCH_GEOMETRY_BINARY="$2" HVD_BENCH_DB_POOL="$3" HVD_BENCH_PLAN=0
}
url() { echo "http://127.0.0.1:${bench_port[$1]}/datasnap/rest/TServerMethods/$2"; }
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
db_pid=$(cat "$dbdir/mariadbd.pid")
tick=$(getconf CLK_TCK)

start_server text 0 0
start_server binary 1 0
start_server text-pool 0 32
start_server binary-pool 1 32

# run <server> <label> <wrk options> <operation/box>: one line of figures.
run() {
  local ours theirs out
  ours=$(cpu_ticks "${bench_pid[$1]}") theirs=$(cpu_ticks "$db_pid")
  out=$(wrk $3 -d"$duration" --timeout 30s --latency "$(url "$1" "$4")")
  ours=$(($(cpu_ticks "${bench_pid[$1]}") - ours)) theirs=$(($(cpu_ticks "$db_pid") - theirs))
  echo "$out" | awk -v label="$2" -v path="$1" -v ours="$ours" -v theirs="$theirs" -v tick="$tick" '
    function ms(t) { v = t + 0; if (t ~ /us$/) v /= 1000; else if (t ~ /ms$/) ; else if (t ~ /s$/) v *= 1000; return v }
    /requests in/ { n = $1 } /Requests\/sec/ { rps = $2 } / 50%/ { p50 = $2 } / 99%/ { p99 = $2 } /Non-2xx/ { bad = $NF }
    END { printf "%-26s %-12s %8.1f req/s  p50 %7.1f ms  p99 %7.1f ms  CPU/request ours %6.2f ms, mariadbd %6.2f ms%s\n",
                 label, path, rps, ms(p50), ms(p99), ours / tick / n * 1000, theirs / tick / n * 1000,
                 bad ? "  NON-2XX " bad : "" }'
  sleep 1  # what wrk left in dispatch ends before the next run
}

for op in Link LinkDS; do  # answers of both paths, compared once
  for box in "$quarter" "$city"; do
    cmp -s <(curl -s "$(url text "$op/$box")") <(curl -s "$(url binary "$op/$box")") ||
      echo "!! $op $box: the two paths answer differently"
    echo "$op $box: $(curl -s "$(url binary "$op/$box")" | grep -o '\\"Feature\\"' | wc -l) features"
  done
done

for round in $(seq "$rounds"); do
  echo "== round $round"
  for op in Link LinkDS; do
    for box in quarter city; do
      for path in text binary; do run "$path" "$op $box, 1 conn." "-t1 -c1" "$op/${!box}"; done
    done
  done
  for box in quarter city; do
    for path in text binary; do run "$path" "Link $box, 8 conn." "-t2 -c8" "Link/${!box}"; done
  done
  for path in text-pool binary-pool; do run "$path" "Link city, 1 conn." "-t1 -c1" "Link/$city"; done
done
