#!/usr/bin/env bash
# The request-path cost of counting: EchoString requests per second of two
# halvard instances side by side, one with METRICS=1 and one with METRICS=0
# (no database needed), loaded in turns (on, off, on, off, ...) by wrk with 32
# connections and one named REST session, so that the machine's load falls on
# both alike. Builds nothing. Usage: bench/metrics-cost.sh [build-dir] (default: build)
#   DURATION=10s  run time of each wrk run;  ROUNDS=3  turns of each
set -euo pipefail

build=${1:-build}
duration=${DURATION:-10s}
rounds=${ROUNDS:-3}
[ -x "$build/halvard" ] || { echo "missing $build/halvard: build the target halvard first" >&2; exit 1; }
command -v wrk >/dev/null || { echo "wrk is not installed (scripts/install-deps)" >&2; exit 1; }

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT

echo_path="/datasnap/rest/TServerMethods/EchoString/abc"
declare -A port
for metrics in 1 0; do
  dir="$work/metrics-$metrics"
  mkdir -p "$dir/run"
  cp "$build/halvard" "$dir/"
  # MariaDB on a port nobody listens on: EchoString needs no database.
  printf '[DBMS]\nDBMS_TYPE=MARIADB\n[MARIADB]\nPORT=1\nUSER_PW=yfxAfCa5kDdz8ZhDzcUGHw==\n[COM-ENV]\nAPP_CTRL_PORT=0\nMETRICS=%s\n' "$metrics" >"$dir/Velmora.ini"
  # The test kit's cipher key, which the default password above is enciphered under.
  HALVARD_CIPHER_KEY=4876642d4170702d5365727665722d31 HALVARD_RUNTIME_DIR="$dir/run" HALVARD_PORT_FILE="$dir/port" HALVARD_LOG=quiet "$dir/halvard" >"$dir/stdout" 2>"$dir/stderr" &
  pids+=($!)
  for _ in $(seq 300); do [ -s "$dir/port" ] && break; sleep 0.1; done
  port[$metrics]=$(cat "$dir/port")
done

rate() {  # <port>: requests per second of one wrk run, one session named
  local session
  session=$(curl -s -D - -o /dev/null "http://127.0.0.1:$1$echo_path" | grep -a -o 'dssession=[0-9.]*')
  wrk -t2 -c32 -d"$duration" -H "Pragma: $session" "http://127.0.0.1:$1$echo_path" | awk '/Requests\/sec/ {print $2}'
}

declare -A sum=([1]=0 [0]=0)
for round in $(seq "$rounds"); do
  for metrics in 1 0; do
    r=$(rate "${port[$metrics]}")
    echo "round $round, metrics $([ "$metrics" = 1 ] && echo on || echo off): $r requests/s"
    sum[$metrics]=$(awk -v a="${sum[$metrics]}" -v b="$r" 'BEGIN {print a + b}')
  done
done
awk -v on="${sum[1]}" -v off="${sum[0]}" -v n="$rounds" \
  'BEGIN {printf "mean: on %.0f, off %.0f requests/s; on/off %.3f\n", on / n, off / n, on / off}'
curl -s "http://127.0.0.1:${port[1]}/metrics" | grep -E '^hvd_http_requests_total\{route="EchoString"' || true
