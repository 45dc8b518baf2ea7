#!/usr/bin/env bash
# The database connection pool (DB_POOL_SIZE) over HTTP, side by side in one
# run on the sample city:
#  - NodeList at 32 connections (wrk -t2 -c32), without and with a pool of 32;
#  - Link on the city's quarter box, spatial and detail-point: the whole answer
#    read by curl on a new connection (median of CURLS) and by wrk -c1 on a
#    kept-alive one (p50), without and with the pool, against the bare query
#    through libmariadb (new connection, every row fetched; median of 10),
#    in ROUNDS rounds so that every figure of a round sees the same machine.
# Builds nothing. Usage: bench/db-pool.sh [build-dir] (default: $HVD_BUILD, else build)
# Needs the targets http_server_bench, services_layers_bench, halvard-citygen.
#   ROUNDS=3  DURATION=5s (NodeList)  LINK_DURATION=5s  CURLS=10
#   BOX=126.8,37.4,127.0,37.55   NODE_BOX=126.97,37.55,127.01,37.58
set -euo pipefail
# shellcheck source=bench/lib.sh
. "$(dirname "$0")/lib.sh" "${1:-}"
rounds=${ROUNDS:-3}
duration=${DURATION:-5s}
link_duration=${LINK_DURATION:-5s}
curls=${CURLS:-10}
box=${BOX:-126.8,37.4,127.0,37.55}
node_box=${NODE_BOX:-126.97,37.55,127.01,37.58}
for t in bench/services_layers_bench bench/http_server_bench halvard-citygen; do
  [ -x "$build/$t" ] || { echo "missing $build/$t: build it first" >&2; exit 1; }
done

dbdir=$build/benchdb
at_exit+=('"$root/scripts/testdb" stop "$dbdir" >/dev/null 2>&1')
city_db "$dbdir" city
export HVD_BENCH_DATABASE=scsdb HVD_BENCH_BOX=$box

start_server() { start_bench "$1" HVD_BENCH_GEOMETRY="$2" HVD_BENCH_DB_POOL="$3"; }  # <name> <geometry 0|1> <pool size>
url() { echo "http://127.0.0.1:${bench_port[$1]}/datasnap/rest/TServerMethods/$2"; }

# cpu_ticks <pid>: user + system clock ticks the process has used so far.
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
db_pid=$(cat "$dbdir/mariadbd.pid")
tick=$(getconf CLK_TCK)

echo "== NodeList $node_box, wrk -t2 -c32 -d$duration, pools alternating; CPU per request: ours + the database server's"
start_server nodes0 1 0
start_server nodes32 1 32
for round in $(seq "$rounds"); do
  for pool in 0 32; do
    server=${bench_pid[nodes$pool]}
    ours=$(cpu_ticks "$server") theirs=$(cpu_ticks "$db_pid")
    out=$(wrk -t2 -c32 -d"$duration" --latency "$(url "nodes$pool" "NodeList/$node_box")")
    ours=$(($(cpu_ticks "$server") - ours)) theirs=$(($(cpu_ticks "$db_pid") - theirs))
    echo "$out" | awk -v r="$round" -v pool="$pool" -v ours="$ours" -v theirs="$theirs" -v tick="$tick" '
      /requests in/ { n = $1 } /Requests\/sec/ { rps = $2 } / 50%/ { p50 = $2 } / 99%/ { p99 = $2 } /Non-2xx/ { bad = $NF }
      END { printf "round %s  pool %-3s %9s req/s  p50 %-8s p99 %-8s non-2xx %-4s CPU/request %4.0f us + %4.0f us\n",
                   r, pool, rps, p50, p99, bad ? bad : 0, ours / tick / n * 1e6, theirs / tick / n * 1e6 }'
    sleep 1  # requests that wrk left in dispatch end before the next run
  done
done

for mode in spatial detail; do
  geometry=$([ $mode = spatial ] && echo 1 || echo 0)
  start_server "$mode-0" "$geometry" 0
  start_server "$mode-32" "$geometry" 32
done

ms() {  # a wrk or benchmark time in ms
  awk -v t="$1" 'BEGIN { v = t + 0; if (t ~ /us$/) v /= 1000; else if (t ~ /ms$/) ; else if (t ~ /s$/) v *= 1000; printf "%.1f", v }'
}
median_curl() {  # median_curl <url>: seconds to the whole answer on a new connection, in ms
  for _ in $(seq "$curls"); do curl -s -o /dev/null -w '%{time_total}\n' "$1"; done |
    sort -n | awk '{ v[NR] = $1 } END { printf "%.1f", v[int((NR + 1) / 2)] * 1000 }'
}
wrk_p50() { wrk -t1 -c1 -d"$link_duration" --latency "$1" | awk '/ 50%/ { print $2 }'; }

echo "== Link $box: bare query (median of 10), curl new connection (median of $curls), wrk -c1 p50; ms, ratio to bare"
printf '%-8s %-5s %8s | %8s %5s %8s %5s | %8s %5s %8s %5s\n' mode round bare curl "" wrk "" curl+pool "" wrk+pool ""
for round in $(seq "$rounds"); do
  for mode in spatial detail; do
    bench=$([ $mode = spatial ] && echo Bare_Link_Spatial || echo Bare_Link_DetailPoint)
    bare=$("$build/bench/services_layers_bench" --benchmark_filter="^BM_$bench/" --benchmark_repetitions=10 \
      --benchmark_report_aggregates_only=true 2>/dev/null | awk '/_median/ { print $2 }')
    u0=$(url "$mode-0" "Link/$box")
    u32=$(url "$mode-32" "Link/$box")
    curl0=$(median_curl "$u0")
    wrk0=$(ms "$(wrk_p50 "$u0")")
    curl32=$(median_curl "$u32")
    wrk32=$(ms "$(wrk_p50 "$u32")")
    awk -v m=$mode -v r=$round -v b="$bare" -v c0="$curl0" -v w0="$wrk0" -v c1="$curl32" -v w1="$wrk32" \
      'BEGIN { printf "%-8s %-5s %8.1f | %8.1f %5.2f %8.1f %5.2f | %8.1f %5.2f %8.1f %5.2f\n",
               m, r, b, c0, c0 / b, w0, w0 / b, c1, c1 / b, w1, w1 / b }'
  done
done
