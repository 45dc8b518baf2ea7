#!/usr/bin/env bash
# Two HVD instances behind HAProxy with deploy/haproxy.cfg, all on loopback:
# clients open REST sessions through the balancer, then each sends REQUESTS
# EchoString calls naming its session in the Pragma header, once over one
# kept-alive connection and once on a new connection per request. Every
# answer must be 200: a request routed to the other instance would get 403.
# A control client names its session in the URL instead (which the stick
# table does not read), to show that the balancer does spread requests.
# Builds nothing. Usage: bench/haproxy-sessions.sh [build-dir] (default: $HVD_BUILD, else build)
# Needs the target http_server_bench; haproxy from scripts/install-deps.
#   REQUESTS=1000  requests per client and run
#   CLIENTS=4      sessions opened
set -euo pipefail
# shellcheck source=bench/lib.sh
. "$(dirname "$0")/lib.sh" "${1:-}"
requests=${REQUESTS:-1000}
clients=${CLIENTS:-4}
bench=$build/bench/http_server_bench
[ -x "$bench" ] || { echo "missing $bench: build it first" >&2; exit 1; }
command -v haproxy >/dev/null || { echo "haproxy is not installed (scripts/install-deps)" >&2; exit 1; }

second_pid=""
haproxy_pid=""
at_exit+=('[ -n "$second_pid" ] && kill "$second_pid" 2>/dev/null && wait "$second_pid" 2>/dev/null'
          '[ -n "$haproxy_pid" ] && kill "$haproxy_pid" 2>/dev/null && wait "$haproxy_pid" 2>/dev/null')

start_hvd "$bench"
first_port=$hvd_port
"$bench" 0 >"$work/port2" &
second_pid=$!
second_port=$(wait_for_port_file "$work/port2" "$second_pid") || { echo "the second instance did not start" >&2; exit 1; }

# haproxy_on <port>: HAProxy in front of both on <port>; 0 once it listens, 98
# when the port was in use.
haproxy_on() {
  HVD_FRONT=127.0.0.1:$1 HVD_INSTANCE_1=127.0.0.1:$first_port HVD_INSTANCE_2=127.0.0.1:$second_port \
    haproxy -db -f "$root/deploy/haproxy.cfg" >"$work/haproxy.log" 2>&1 &
  haproxy_pid=$!
  listening_on "$1" "$haproxy_pid" "$work/haproxy.log" || { local status=$?; haproxy_pid=""; return $status; }
}
start_on_chosen_port haproxy_on || { echo "haproxy did not start: $(cat "$work/haproxy.log")" >&2; exit 1; }
front_port=$chosen_port
echo "instances on ports $first_port and $second_port, HAProxy on $front_port"

url=http://127.0.0.1:$front_port/datasnap/rest/TServerMethods/EchoString/abc

# new_session: the name from the Pragma of an answer that opened a session.
new_session() {
  curl -s -D - -o /dev/null "$url" | tr -d '\r' | sed -n 's/^[Pp]ragma: *dssession=\([^,]*\).*/\1/p'
}

# statuses <url> <curl options...>: the status counts of `requests` calls to
# <url> by one curl, which keeps its connection alive unless told otherwise,
# e.g. "1000 200 ".
statuses() {
  local target=$1 urls=()
  shift
  for _ in $(seq "$requests"); do urls+=(-o /dev/null "$target"); done
  curl -s -w '%{http_code}\n' "$@" "${urls[@]}" | sort | uniq -c | awk '{ printf "%s %s ", $1, $2 }'
}

failed=0
for c in $(seq "$clients"); do
  name=$(new_session)
  [ -n "$name" ] || { echo "client $c: no session name in the answer" >&2; exit 1; }
  for mode in kept-alive new-connections; do
    opts=(-H "Pragma: dssession=$name")
    [ "$mode" = new-connections ] && opts+=(-H "Connection: close")
    start=$(date +%s%N)
    counts=$(statuses "$url" "${opts[@]}")
    ms=$((($(date +%s%N) - start) / 1000000))
    echo "client $c, session $name, $mode: $requests requests in $ms ms, statuses: $counts"
    [ "$counts" = "$requests 200 " ] || failed=1
  done
done

# Control: the session named in the URL only, so the stick table cannot route it.
name=$(new_session)
requests=100
echo "control, session $name in the URL only, $requests requests: $(statuses "$url?SESSIONID=$name")"

if [ $failed -eq 0 ]; then echo "PASS: every session stayed on its instance"; else echo "FAIL: some request was not answered 200"; exit 1; fi
