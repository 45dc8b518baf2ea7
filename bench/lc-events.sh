#!/usr/bin/env bash
# The LC event stream under load: the server with the sample city (1,000
# LCs) polls halvard-rcsim every second, which flips the communication fault
# of 10 % of the LCs before every snapshot, so every snapshot makes one `lc`
# event of 100 LCs. CLIENTS stream clients (bench/lc_stream_clients) listen
# on loopback for SECONDS seconds. Reported: the time from a snapshot applied
# to the last client's receipt of its event (p50, p99), the server's CPU per
# snapshot with the clients against the same run without them (the fan-out),
# and the server's resident set before and after the streams opened.
#
#   bench/lc-events.sh [build dir]   (default: $HVD_BUILD, else build; needs halvard, halvard-rcsim,
#                                     halvard-citygen, halvard-passwd and
#                                     bench/lc_stream_clients in it)
#   CLIENTS=1000 DURATION=60 HVD_CITY=city
set -euo pipefail
clients=${CLIENTS:-1000}
seconds=${DURATION:-60}
# shellcheck source=bench/lib.sh
. "$(dirname "$0")/lib.sh" "${1:-}"
tool=$build/bench/lc_stream_clients
[ -x "$tool" ] || { echo "missing $tool (cmake -DHVD_BENCH=ON, target lc_stream_clients)" >&2; exit 1; }

# One address holds every stream here: its shares are raised to fit them.
HVD_RC_OPTIONS="--churn 10" \
  HVD_COM_ENV="MAX_CLIENT_CONNECTIONS=$((clients + 64)) MAX_CLIENT_STREAMS=$clients" start_city
app_pid=$HVD_SERVER_PID
http_port=$HVD_HTTP_PORT
for _ in $(seq 1 200); do curl -sf "http://127.0.0.1:$http_port/api/lc/status?bbox=0,0,1,1" >/dev/null && break; sleep 0.1; done

cpu_ticks() { awk '{print $14 + $15}' "/proc/$app_pid/stat"; }
rss_kib() { awk '/^VmRSS:/ {print $2}' "/proc/$app_pid/status"; }
hz=$(getconf CLK_TCK)

sleep 5  # the registry loaded, the first polls applied
echo "without clients: ${seconds} s"
t0=$(cpu_ticks); sleep "$seconds"; t1=$(cpu_ticks)
idle_ms_per_s=$(echo "($t1 - $t0) * 1000 / $hz / $seconds" | bc -l)
rss_before=$(rss_kib)

echo "with $clients clients: ${seconds} s"
"$tool" "$http_port" "$clients" "$seconds" >"$work/clients.out" &
client_pid=$!
for _ in $(seq 1 600); do grep -q '^connected' "$work/clients.out" && break; sleep 0.1; done
rss_open=$(rss_kib)
t0=$(cpu_ticks); wait "$client_pid"; t1=$(cpu_ticks)
rss_after=$(rss_kib)
busy_ms_per_s=$(echo "($t1 - $t0) * 1000 / $hz / $seconds" | bc -l)

grep '^event' "$work/clients.out" | awk -v n="$clients" '$4 == n {print $6}' | sort -n >"$work/last_ms"
events=$(wc -l <"$work/last_ms")
partial=$(grep '^event' "$work/clients.out" | awk -v n="$clients" '$4 != n' | wc -l)
pct() { awk -v p="$1" '{v[NR]=$1} END {if (NR == 0) {print "-"; exit} i = int(NR * p / 100 + 0.999); if (i < 1) i = 1; print v[i]}' "$work/last_ms"; }
echo "events received by all $clients clients: $events (by fewer: $partial); $(grep '^closed' "$work/clients.out")"
echo "snapshot applied -> last client's receipt: p50 $(pct 50) ms, p99 $(pct 99) ms, max $(pct 100) ms"
printf 'server CPU: %.1f ms/s without clients, %.1f ms/s with them: fan-out %.1f ms per snapshot\n' \
  "$idle_ms_per_s" "$busy_ms_per_s" "$(echo "$busy_ms_per_s - $idle_ms_per_s" | bc -l)"
echo "server RSS: $rss_before KiB before, $rss_open KiB with the streams open, $rss_after KiB at the end" \
  "(growth $(( rss_after - rss_before )) KiB)"
