# Shared by the HTTP benchmark scripts (sourced): a work folder, the HVD bench
# server (on a port of the system's choice) and a throwaway nginx (on a chosen
# one, see scripts/lib.sh), all stopped on exit.

# shellcheck source=scripts/lib.sh
. "$(dirname "${BASH_SOURCE[0]}")/../scripts/lib.sh"

work=$(mktemp -d)
server_pid=""
nginx_pid=""
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null
  [ -n "$nginx_pid" ] && kill "$nginx_pid" 2>/dev/null && wait "$nginx_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# start_hvd <http_server_bench>: starts it (with the caller's environment) and sets hvd_port.
start_hvd() {
  "$1" 0 >"$work/port" &
  server_pid=$!
  hvd_port=$(wait_for_port_file "$work/port" "$server_pid") || { echo "$1 did not start" >&2; exit 1; }
}

# start_nginx <root folder> <worker processes>: sets nginx_port.
start_nginx() {
  chmod -R a+rX "$work"  # nginx workers run as an unprivileged user
  start_on_chosen_port nginx_on "$1" "$2" || { echo "nginx did not start: $(cat "$work/error.log")" >&2; exit 1; }
  nginx_port=$chosen_port
}

# nginx_on <root folder> <worker processes> <port>: 0 once it listens, 98 when
# the port was in use.
nginx_on() {
  local nginx_port=$3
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
  : >"$work/error.log"
  nginx -p "$work" -e "$work/error.log" -c "$work/nginx.conf" &
  nginx_pid=$!
  listening_on "$nginx_port" "$nginx_pid" "$work/error.log" || { local status=$?; nginx_pid=""; return $status; }
}

# listening_on <port> <pid> <log>: 0 once process <pid> itself listens on
# <port>; 98 when it ended saying in <log> that the port was in use (for
# start_on_chosen_port); 1 when it ended otherwise or did not listen in 30 s.
listening_on() {
  for _ in $(seq 300); do
    ss -Hltnp "sport = :$1" | grep -q "pid=$2," && return 0
    kill -0 "$2" 2>/dev/null || break
    sleep 0.1
  done
  kill "$2" 2>/dev/null
  wait "$2" 2>/dev/null
  grep -q "already in use" "$3" && return 98
  return 1
}
