# Shared by every benchmark script, sourced as `. bench/lib.sh <build dir>`:
# the build folder ($build: the argument, else $HVD_BUILD, else build/), a
# work folder ($work), the sample city (scripts/sample-city), the HVD bench
# server (on a port of the system's choice) and a throwaway nginx (on a chosen
# one, see scripts/lib.sh), all stopped on exit, and the commands a script
# adds to at_exit run before them.
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# shellcheck source=scripts/lib.sh
. "$root/scripts/lib.sh"
build=$(cd "${1:-${HVD_BUILD:-$root/build}}" && pwd)

work=$(mktemp -d)
server_pid=""
nginx_pid=""
city_dir=""
declare -A bench_port bench_pid
at_exit=()  # commands, run on exit the last added first
cleanup() {
  set +e
  for ((i = ${#at_exit[@]} - 1; i >= 0; i--)); do eval "${at_exit[i]}"; done
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null
  [ -n "$nginx_pid" ] && kill "$nginx_pid" 2>/dev/null && wait "$nginx_pid" 2>/dev/null
  for pid in "${bench_pid[@]}"; do kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null; done
  [ -n "$city_dir" ] && "$root/scripts/sample-city" stop "$city_dir"
  rm -rf "$work"
}
trap cleanup EXIT

# start_city: the sample city in $work/city (settings HVD_CITY, HVD_RC_PERIOD,
# HVD_RC_OPTIONS...: see scripts/sample-city), its env lines exported.
start_city() {
  city_dir=$work/city
  HVD_BUILD=$build "$root/scripts/sample-city" start "$city_dir" >/dev/null
  set -a
  # shellcheck source=/dev/null
  . "$city_dir/env"
  set +a
}

# city_db <dir> <size>: a throwaway MariaDB in <dir> (started unless it runs),
# the city loaded afresh (detector records are "recent" for a minute or two
# only), and its settings (HVD_DB_*) exported; for the benchmarks that start
# the bench server on it, without the RC or halvard.
city_db() {
  "$root/scripts/testdb" status "$1" >/dev/null 2>&1 || "$root/scripts/testdb" start "$1" >/dev/null
  HVD_CITYGEN=$build/halvard-citygen "$root/scripts/load-city" "$1" "$2" >/dev/null
  set -a
  # shellcheck source=/dev/null
  . "$1/env"
  set +a
}

# start_hvd <http_server_bench>: starts it (with the caller's environment) and sets hvd_port.
start_hvd() {
  "$1" 0 >"$work/port" &
  server_pid=$!
  hvd_port=$(wait_for_port_file "$work/port" "$server_pid") || { echo "$1 did not start" >&2; exit 1; }
}

# start_bench <name> [NAME=VALUE...]: the HVD bench server (http_server_bench)
# with that environment; sets bench_port[<name>] and bench_pid[<name>].
start_bench() {
  local name=$1
  shift
  rm -f "$work/port.$name"  # a previous run's would name a dead port
  env "$@" "$build/bench/http_server_bench" 0 >"$work/port.$name" &
  bench_pid[$name]=$!
  bench_port[$name]=$(wait_for_port_file "$work/port.$name" "${bench_pid[$name]}") ||
    { echo "http_server_bench ($name) did not start" >&2; exit 1; }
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
