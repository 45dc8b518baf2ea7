#!/usr/bin/env bash
# Link and Tfdt on the sample city: in-process against the bare query (same
# SQL through the MariaDB client library, new connection per query, all rows
# fetched), then over HTTP with wrk at 1, 8 and 32 connections.
# Builds nothing. Usage: bench/run-layers.sh [build-dir] (default: $HVD_BUILD, else build)
# Needs the targets services_layers_bench, http_server_bench and
# halvard-citygen in the build dir.
#   REPETITIONS=10  in-process repetitions (the medians are reported)
#   DURATION=10s    run time of each wrk run
#   BOX=126.8,37.4,127.0,37.55   the box (default: the city's south-west quarter)
set -euo pipefail
# shellcheck source=bench/lib.sh
. "$(dirname "$0")/lib.sh" "${1:-}"
repetitions=${REPETITIONS:-10}
duration=${DURATION:-10s}
box=${BOX:-126.8,37.4,127.0,37.55}
for t in bench/services_layers_bench bench/http_server_bench halvard-citygen; do
  [ -x "$build/$t" ] || { echo "missing $build/$t: build it first" >&2; exit 1; }
done

dbdir=$build/benchdb
at_exit+=('"$root/scripts/testdb" stop "$dbdir" >/dev/null 2>&1')
city_db "$dbdir" city
export HVD_BENCH_DATABASE=scsdb HVD_BENCH_BOX=$box

echo "== in process, one request at a time (medians of $repetitions)"
"$build/bench/services_layers_bench" --benchmark_repetitions="$repetitions" \
  --benchmark_report_aggregates_only=true 2>/dev/null | tee "$dbdir/layers.txt" | grep median
awk '/_median/ { name = $1; sub(/^BM_/, "", name); sub(/\/real_time_median$/, "", name); t[name] = $2 }
     END { for (op in t) if (op !~ /^Bare_/ && ("Bare_" op) in t)
             printf "ratio %-18s %.2f  (%.1f ms / %.1f ms)\n", op, t[op] / t["Bare_" op], t[op], t["Bare_" op] }' \
  "$dbdir/layers.txt"

start_server() {  # start_server <geometry 0|1>
  start_bench layers HVD_BENCH_GEOMETRY="$1"
  port=${bench_port[layers]}
}
stop_server() { kill "${bench_pid[layers]}"; wait "${bench_pid[layers]}" 2>/dev/null || true; unset 'bench_pid[layers]'; }

# A fresh server per run: stopping it waits for requests still in dispatch
# from the run before (wrk leaves them behind), so no run starts with the
# dispatch pool part full.
load() {  # load <label> <geometry 0|1> <operation>
  for c in 1 8 32; do
    start_server "$2"
    echo "== HTTP $1, $c connection(s)"
    wrk -t"$((c < 2 ? 1 : 2))" -c"$c" -d"$duration" --timeout 30s --latency \
      "http://127.0.0.1:$port/datasnap/rest/TServerMethods/$3/$box" | grep -E 'Latency|50%|99%|Requests/sec|Non-2xx'
    stop_server
  done
}

load "Tfdt" 1 Tfdt  # first, while the detector records are recent
load "Link spatial" 1 Link
load "Link detail-point" 0 Link
