#!/usr/bin/env bash
# Static file figures: a 150 KB script served by the HVD listener beside nginx
# serving the same file, wrk with 32 connections on loopback, for the full
# answer and for the 304 of a browser revalidating its copy; then the
# listener's peak memory while it streams a 200 MB file.
# Builds nothing. Usage: bench/static-files.sh [build-dir] (default: $HVD_BUILD, else build)
#   DURATION=10s  run time of each wrk run
#   ROUNDS=1      rounds of the four runs, one after the other (ratios per round)
set -euo pipefail

# shellcheck source=bench/lib.sh
. "$(dirname "$0")/lib.sh" "${1:-}"
server="$build/bench/http_server_bench"
duration=${DURATION:-10s}
[ -x "$server" ] || { echo "missing $server: build the target http_server_bench first" >&2; exit 1; }


mkdir -p "$work/www/js"
# 150 KB of script-like text.
{ yes 'function f(a, b) { return a + b; } // padding padding padding padding' || true; } | head -c 153600 >"$work/www/js/app.js"
truncate -s 200M "$work/www/big.js"
HVD_BENCH_FILES="$work/www" start_hvd "$server"
start_nginx "$work/www" "$(nproc)"

# CPU time (clock ticks) used so far by the processes given.
cpu_ticks() { for pid in "$@"; do awk '{print $14 + $15}' "/proc/$pid/stat"; done | awk '{s += $1} END {print s}'; }

rps() {  # rps <label> "<server pids>" <wrk arguments...>: prints and remembers requests/s and CPU per request
  local out before after requests
  before=$(cpu_ticks $2)
  out=$(wrk -t2 -c32 -d"$duration" "${@:3}")
  after=$(cpu_ticks $2)
  local non_ok
  non_ok=$(grep -o 'Non-2xx or 3xx responses: [0-9]*' <<<"$out" || true)
  [ -z "$non_ok" ] || { echo "$1: $non_ok" >&2; exit 1; }
  last_rps=$(awk '/Requests\/sec/ {print $2}' <<<"$out")
  requests=$(awk '/requests in/ {print $1}' <<<"$out")
  printf '%-40s %12s req/s   %10s   %6.1f us CPU a request\n' "$1" "$last_rps" "$(awk '/Transfer\/sec/ {print $2}' <<<"$out")" \
    "$(awk -v t=$((after - before)) -v n="$requests" -v hz="$(getconf CLK_TCK)" 'BEGIN { print t * 1e6 / hz / n }')"
}
last_modified() { curl -sI "$1" | tr -d '\r' | sed -n 's/^Last-Modified: //Ip'; }

hvd_url="http://127.0.0.1:$hvd_port/js/app.js"
nginx_url="http://127.0.0.1:$nginx_port/js/app.js"
[ "$(curl -s "$hvd_url" | cmp - "$work/www/js/app.js" && echo same)" = same ] || { echo "HVD serves other bytes" >&2; exit 1; }
[ "$(curl -s -o /dev/null -w '%{http_code}' -H "If-Modified-Since: $(last_modified "$hvd_url")" "$hvd_url")" = 304 ] ||
  { echo "HVD does not answer 304" >&2; exit 1; }

for round in $(seq "${ROUNDS:-1}"); do
  echo "== 150 KB script, wrk -t2 -c32 -d$duration, round $round, load average $(cut -d' ' -f1 /proc/loadavg)"
  nginx_pids="$nginx_pid $(pgrep -P "$nginx_pid" | tr '\n' ' ')"
  rps "HVD 200" "$server_pid" "$hvd_url"; hvd_full=$last_rps
  rps "nginx 200" "$nginx_pids" "$nginx_url"; nginx_full=$last_rps
  rps "HVD 304" "$server_pid" "$hvd_url" -H "If-Modified-Since: $(last_modified "$hvd_url")"; hvd_304=$last_rps
  rps "nginx 304" "$nginx_pids" "$nginx_url" -H "If-Modified-Since: $(last_modified "$nginx_url")"; nginx_304=$last_rps
  awk -v a="$hvd_full" -v b="$nginx_full" -v c="$hvd_304" -v d="$nginx_304" \
    'BEGIN { printf "HVD/nginx: 200 %.2f, 304 %.2f\n", a / b, c / d }'
done

echo "== 200 MB file: the listener's peak resident memory before and after"
hwm() { awk '/VmHWM/ {print $2}' "/proc/$server_pid/status"; }
before=$(hwm)
curl -s -o /dev/null -w 'sent %{size_download} bytes in %{time_total} s\n' "http://127.0.0.1:$hvd_port/big.js"
after=$(hwm)
echo "peak RSS: ${before} kB before, ${after} kB after (+$((after - before)) kB)"
