# Shared by the HTTP benchmark scripts (sourced): a work folder, the HVD bench
# server and a throwaway nginx on free loopback ports, all stopped on exit.

work=$(mktemp -d)
server_pid=""
nginx_pid=""
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null
  [ -n "$nginx_pid" ] && kill "$nginx_pid" 2>/dev/null && wait "$nginx_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# A loopback port no socket uses, below the ephemeral range (32768 up), where
# a client's connection could take it between this check and the bind.
free_port() {
  local port
  while :; do
    port=$((20000 + RANDOM % 12000))
    ss -Hatn "sport = :$port" | grep -q . || { echo "$port"; return; }
  done
}

wait_for_file() {
  for _ in $(seq 100); do [ -s "$1" ] && return; sleep 0.1; done
  echo "timed out waiting for $1" >&2; exit 1
}

# start_hvd <http_server_bench>: starts it (with the caller's environment) and sets hvd_port.
start_hvd() {
  "$1" 0 >"$work/port" &
  server_pid=$!
  wait_for_file "$work/port"
  hvd_port=$(head -1 "$work/port")
}

# start_nginx <root folder> <worker processes>: sets nginx_port.
start_nginx() {
  chmod -R a+rX "$work"  # nginx workers run as an unprivileged user
  nginx_port=$(free_port)
  cat >"$work/nginx.conf" <<CONF
worker_processes $2;
daemon off;
pid $work/nginx.pid;
error_log $work/error.log;
events { worker_connections 1024; }
http {
  access_log off;
  sendfile on;
  types { text/html html; text/javascript js; }
  client_body_temp_path $work/body;
  proxy_temp_path $work/proxy;
  fastcgi_temp_path $work/fastcgi;
  uwsgi_temp_path $work/uwsgi;
  scgi_temp_path $work/scgi;
  server {
    listen 127.0.0.1:$nginx_port;
    root $1;
  }
}
CONF
  nginx -p "$work" -e "$work/error.log" -c "$work/nginx.conf" &
  nginx_pid=$!
  for _ in $(seq 100); do ss -Hltn "sport = :$nginx_port" | grep -q . && return; sleep 0.1; done
  echo "nginx did not start: $(cat "$work/error.log")" >&2; exit 1
}
