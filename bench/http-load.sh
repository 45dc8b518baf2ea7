#!/usr/bin/env bash
# HTTP load figures: the HVD listener beside nginx serving a file of the same
# size as the REST answer, both on loopback, wrk with 32 connections.
# Builds nothing. Usage: bench/http-load.sh [build-dir] (default: build-http)
#   DURATION=10s  run time of each wrk run
#   HVD_URL=http://127.0.0.1:PORT  also load a running halvard (NodeList needs its database)
set -euo pipefail

build=${1:-build-http}
server="$build/bench/http_server_bench"
duration=${DURATION:-10s}
box="126.97,37.55,127.01,37.58"
[ -x "$server" ] || { echo "missing $server: build the target http_server_bench first" >&2; exit 1; }

work=$(mktemp -d)
server_pid=""
nginx_pid=""
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null
  [ -n "$nginx_pid" ] && kill "$nginx_pid" 2>/dev/null && wait "$nginx_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# A loopback port nobody listens on.
free_port() {
  local port
  while :; do
    port=$((20000 + RANDOM % 30000))
    ss -Hltn "sport = :$port" | grep -q . || { echo "$port"; return; }
  done
}

wait_for_file() {
  for _ in $(seq 100); do [ -s "$1" ] && return; sleep 0.1; done
  echo "timed out waiting for $1" >&2; exit 1
}

"$server" 0 >"$work/port" &
server_pid=$!
wait_for_file "$work/port"
hvd_port=$(head -1 "$work/port")

echo_path="/datasnap/rest/TServerMethods/EchoString/abc"
answer='{"result":["abc"]}'
mkdir -p "$work/www"
printf '%s' "$answer" >"$work/www/answer.html"
chmod -R a+rX "$work"  # nginx workers run as an unprivileged user

nginx_port=$(free_port)
cat >"$work/nginx.conf" <<CONF
worker_processes 1;
daemon off;
pid $work/nginx.pid;
error_log $work/error.log;
events { worker_connections 1024; }
http {
  access_log off;
  client_body_temp_path $work/body;
  proxy_temp_path $work/proxy;
  fastcgi_temp_path $work/fastcgi;
  uwsgi_temp_path $work/uwsgi;
  scgi_temp_path $work/scgi;
  server {
    listen 127.0.0.1:$nginx_port;
    root $work/www;
  }
}
CONF
nginx -p "$work" -e "$work/error.log" -c "$work/nginx.conf" &
nginx_pid=$!
for _ in $(seq 100); do ss -Hltn "sport = :$nginx_port" | grep -q . && break; sleep 0.1; done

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
