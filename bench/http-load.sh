#!/usr/bin/env bash
# HTTP load figures: the HVD listener beside nginx (one worker per core) serving a
# file of the same size as the REST answer, both on loopback, wrk with 32 connections.
# Builds nothing. Usage: bench/http-load.sh [build-dir] (default: $HVD_BUILD, else build)
#   DURATION=10s  run time of each wrk run
#   HVD_URL=http://127.0.0.1:PORT  also load a running halvard (NodeList needs its database)
set -euo pipefail

# shellcheck source=bench/lib.sh
. "$(dirname "$0")/lib.sh" "${1:-}"
server="$build/bench/http_server_bench"
duration=${DURATION:-10s}
box="126.97,37.55,127.01,37.58"
[ -x "$server" ] || { echo "missing $server: build the target http_server_bench first" >&2; exit 1; }

start_hvd "$server"

echo_path="/datasnap/rest/TServerMethods/EchoString/abc"
answer='{"result":["abc"]}'
mkdir -p "$work/www"
printf '%s' "$answer" >"$work/www/answer.html"
# As many worker processes as the listener has I/O threads: one per core.
start_nginx "$work/www" "$(nproc)"

run() {
  echo "== $1"
  # A short probe first: figures of error answers would mean nothing.
  non_ok=$(wrk -t1 -c1 -d1s "${@:2}" | grep -c "Non-2xx" || true)
  [ "$non_ok" -eq 0 ] || { echo "$2 does not answer 200" >&2; exit 1; }
  wrk -t2 -c32 -d"$duration" --latency "${@:2}"
  echo
}
run "HVD EchoString (no session: a new one per request)" "http://127.0.0.1:$hvd_port$echo_path"
# One session for the run that names it, as a browser front end does.
exec 5<>"/dev/tcp/127.0.0.1/$hvd_port"
printf 'GET %s HTTP/1.0\r\n\r\n' "$echo_path" >&5
session=$(grep -a -o 'dssession=[0-9.]*' <&5 | head -1)
exec 5<&-
run "HVD EchoString ($session named in Pragma)" "http://127.0.0.1:$hvd_port$echo_path" -H "Pragma: $session"
run "nginx, file of the same size (${#answer} bytes)" "http://127.0.0.1:$nginx_port/answer.html"
if [ -n "${HVD_URL:-}" ]; then
  nodelist="$HVD_URL/datasnap/rest/TServerMethods/NodeList/$box"
  curl -s "$nodelist" >"$work/www/nodelist.html"
  run "halvard EchoString" "$HVD_URL$echo_path"
  run "halvard NodeList" "$nodelist"
  run "nginx, file of the NodeList answer's size ($(stat -c %s "$work/www/nodelist.html") bytes)" \
    "http://127.0.0.1:$nginx_port/nodelist.html"
fi
