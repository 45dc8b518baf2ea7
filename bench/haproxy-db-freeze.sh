#!/usr/bin/env bash
# A frozen database behind HAProxy: two halvard instances, each with its own
# throwaway MariaDB and RC simulator (scripts/sample-city, the same city in
# both), behind HAProxy with deploy/haproxy.cfg, which checks each instance's
# /ready. CLIENTS curl loops fetch a map layer through the balancer all along.
# After WARMUP seconds the first instance's database is frozen (SIGSTOP on its
# mariadbd) for FROZEN seconds, then thawed (on every way out of the script).
#
# An answer is full when it is 200 and as long as the layer both instances gave
# before the freeze. Prints the answers that were not full: before the freeze,
# in the detection window (requests started between the freeze and HAProxy's
# taking the instance out: its own check must first see the database silent
# for READY_DB_AGE seconds, then HAProxy must see /ready fail `fall` times),
# while it is out (must be none) and after the thaw.
# Exits non-zero when an answer was not full while the instance was out, or
# HAProxy never took it out.
#
# Usage: bench/haproxy-db-freeze.sh [build-dir] (default: $HVD_BUILD, else build)
# Needs halvard, halvard-rcsim, halvard-citygen, halvard-passwd and www/ built;
# haproxy from scripts/install-deps.
#   HVD_CITY=tiny      sample city (tiny, small, city)
#   CLIENTS=4          curl loops
#   WARMUP=10          seconds of load before the freeze
#   FROZEN=40          seconds the database stays frozen
#   READY_DB_AGE=10    the instances' setting of that name
#   HVD_SERVER_TIMEOUT deploy/haproxy.cfg's setting (default 60s); at 2s a
#                      request held by the frozen instance goes to the other
set -euo pipefail
# shellcheck source=bench/lib.sh
. "$(dirname "$0")/lib.sh" "${1:-}"
clients=${CLIENTS:-4}
warmup=${WARMUP:-10}
frozen=${FROZEN:-40}
ready_age=${READY_DB_AGE:-10}
for tool in halvard halvard-rcsim halvard-citygen halvard-passwd www; do
  [ -e "$build/$tool" ] || { echo "missing $build/$tool: build it first" >&2; exit 1; }
done
command -v haproxy >/dev/null || { echo "haproxy is not installed (scripts/install-deps)" >&2; exit 1; }

haproxy_pid=""
frozen_pid=""
client_pids=()
# The last added runs first: the thaw before anything is stopped.
at_exit+=('"$root/scripts/sample-city" stop "$work/city1"' '"$root/scripts/sample-city" stop "$work/city2"'
          '[ -n "$haproxy_pid" ] && kill "$haproxy_pid" 2>/dev/null && wait "$haproxy_pid" 2>/dev/null'
          'touch "$work/stop"; for pid in "${client_pids[@]}"; do wait "$pid"; done'
          '[ -n "$frozen_pid" ] && kill -CONT "$frozen_pid" 2>/dev/null')

# city_value <n> <name>: a line of city <n>'s env.
# shellcheck source=/dev/null
city_value() { (. "$work/city$1/env" && echo "${!2}"); }
for n in 1 2; do
  HVD_CITY=${HVD_CITY:-tiny} HVD_BUILD=$build HVD_COM_ENV="READY_DB_AGE=$ready_age" \
    "$root/scripts/sample-city" start "$work/city$n" >"$work/city$n.log" ||
    { echo "city $n did not start: $(tail -3 "$work/city$n.log")" >&2; exit 1; }
done
first_port=$(city_value 1 HVD_HTTP_PORT)
second_port=$(city_value 2 HVD_HTTP_PORT)

# haproxy_on <port>: HAProxy in front of both on <port>, each line it writes
# (its server state changes among them) stamped with the epoch time; 0 once it
# listens, 98 when the port was in use.
haproxy_on() {
  HVD_FRONT=127.0.0.1:$1 HVD_INSTANCE_1=127.0.0.1:$first_port HVD_INSTANCE_2=127.0.0.1:$second_port \
    haproxy -db -f "$root/deploy/haproxy.cfg" \
    > >(while IFS= read -r line; do echo "$EPOCHREALTIME $line"; done >"$work/haproxy.log") 2>&1 &
  haproxy_pid=$!
  listening_on "$1" "$haproxy_pid" "$work/haproxy.log" || { local status=$?; haproxy_pid=""; return $status; }
}
start_on_chosen_port haproxy_on || { echo "haproxy did not start: $(cat "$work/haproxy.log")" >&2; exit 1; }
front_port=$chosen_port
echo "instances on ports $first_port and $second_port, HAProxy on $front_port, READY_DB_AGE=$ready_age"
grep -E '^ *default-server' "$root/deploy/haproxy.cfg" | sed 's/^ */HAProxy: /'
echo "HAProxy: timeout server ${HVD_SERVER_TIMEOUT:-60s}"

layer=/datasnap/rest/TServerMethods/Link/-180,-90,180,90
# The full layer's length from each instance itself; the same city gives the same layer.
for port in "$first_port" "$second_port"; do
  for _ in $(seq 100); do
    curl -sf -o /dev/null "http://127.0.0.1:$port/ready" && break
    sleep 0.2
  done
  full=$(curl -s -o /dev/null -w '%{size_download}' "http://127.0.0.1:$port$layer")
  [ "${full_length:-$full}" = "$full" ] || { echo "the two instances give different layers" >&2; exit 1; }
  full_length=$full
done
[ "$full_length" -gt 1000 ] || { echo "the layer is empty ($full_length bytes)" >&2; exit 1; }
echo "the layer: $full_length bytes"

# client <n>: requests until $work/stop exists, a line each: start, end, status, length.
client() {
  local started out
  while [ ! -e "$work/stop" ]; do
    started=$EPOCHREALTIME
    out=$(curl -s -m 60 -o /dev/null -w '%{http_code} %{size_download}' "http://127.0.0.1:$front_port$layer") || :
    echo "$started $EPOCHREALTIME ${out:-000 0}"
  done >"$work/client.$1"
}
for n in $(seq "$clients"); do
  client "$n" &
  client_pids+=($!)
done

sleep "$warmup"
frozen_pid=$(cat "$work/city1/db/mariadbd.pid")
freeze_at=$EPOCHREALTIME
kill -STOP "$frozen_pid"
echo "database of the first instance frozen (mariadbd $frozen_pid)"
sleep "$frozen"
thaw_at=$EPOCHREALTIME
kill -CONT "$frozen_pid"
frozen_pid=""
echo "thawed after $frozen s"
# Until HAProxy has put the instance back, then a little more.
for _ in $(seq 60); do
  grep -q 'hvd1 is UP' "$work/haproxy.log" && break
  sleep 1
done
sleep 3
touch "$work/stop"
for pid in "${client_pids[@]}"; do wait "$pid"; done
client_pids=()

# The first state change of hvd1 to <state> after <time>, as epoch time.
change_after() { awk -v t="$2" -v s="hvd1 is $1" '$1 > t && index($0, s) { print $1; exit }' "$work/haproxy.log"; }
down_at=$(change_after DOWN "$freeze_at")
up_at=$(change_after UP "${down_at:-$freeze_at}")
[ -n "$down_at" ] || { echo "FAIL: HAProxy never took the instance out"; cat "$work/haproxy.log"; exit 1; }
seconds() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.1f s", b - a }'; }
back="never put it back"
[ -z "$up_at" ] || back="put it back $(seconds "$thaw_at" "$up_at") after the thaw"
echo "HAProxy took the instance out $(seconds "$freeze_at" "$down_at") after the freeze, $back"

# Per period (a request that ended before the freeze is before it, the others
# go by their start): answers, those not full, the longest wait.
if cat "$work"/client.* | awk -v full="$full_length" -v f="$freeze_at" -v d="$down_at" -v t="$thaw_at" -v u="${up_at:-9e99}" '
  {
    p = $2 < f ? 1 : $1 < d ? 2 : $1 < t ? 3 : $1 < u ? 4 : 5
    n[p]++
    if ($3 != 200 || $4 != full) { bad[p]++; if ($3 != 200) failed[p]++ }
    if ($2 - $1 > longest[p]) longest[p] = $2 - $1
  }
  END {
    split("before the freeze|detection window (frozen, still in)|frozen, taken out|thawed, still out|put back", name, "|")
    for (p = 1; p <= 5; p++)
      printf "%-36s %6d answers, %4d not full (%d failed, the rest empty), longest %.1f s\n",
             name[p], n[p], bad[p], failed[p], longest[p]
    exit (bad[3] > 0 ? 1 : 0)
  }'; then
  echo "PASS: every answer was full while the instance was out"
else
  echo "FAIL: answers that were not full while the instance was out"
  exit 1
fi
