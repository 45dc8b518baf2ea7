#!/usr/bin/env bash
# Memory check of RC monitoring: the server, loaded with the sample city
# (1,000 LCs), polls halvard-rcsim about every 100 ms for DURATION seconds; its
# resident set is sampled every SAMPLE seconds. Passes when it stays below
# 30 MiB and does not grow after the first minute (more than 1 MiB).
#
#   bench/monitor_rss.sh [build dir]     (default: build; needs halvard,
#                                         halvard-rcsim, halvard-citygen, halvard-passwd)
#   DURATION=600 SAMPLE=10 HVD_CITY=city
#
# The RC period is configured in whole seconds, so the server runs with period 0,
# which it raises to its floor of 100 ms: one poll per ~100 ms plus the
# simulator's answer time.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
duration=${DURATION:-600}
sample=${SAMPLE:-10}
city=${HVD_CITY:-city}
work=$(mktemp -d /tmp/hvd-rss.XXXXXX)
export HALVARD_CIPHER_KEY=${HALVARD_CIPHER_KEY:-4876642d4170702d5365727665722d31}
export HALVARD_RUNTIME_DIR=$work/runtime
mkdir -p "$work/app" "$HALVARD_RUNTIME_DIR"

rc_pid="" app_pid=""
cleanup() {
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null && wait "$app_pid" 2>/dev/null || true
  [ -n "$rc_pid" ] && kill "$rc_pid" 2>/dev/null && wait "$rc_pid" 2>/dev/null || true
  "$root/scripts/testdb" stop "$work/db" >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

# shellcheck source=bench/city.sh
source "$root/bench/city.sh"
city_db "$work/db" "$city"

city_rc "$work" --misbehave slow --slow-ms 100 --record "$work/rc-record"

# HTTP on a port of the system's choice, reported to a file (unused here).
velmora_ini "$work/app/Velmora.ini" "$rc_port" 0 0
cp "$build/halvard" "$work/app/halvard"
HALVARD_PORT_FILE=$work/app/port "$work/app/halvard" </dev/null >"$work/app.log" 2>&1 &
app_pid=$!

rss_kib() { awk '/^VmRSS:/ {print $2}' "/proc/$app_pid/status"; }
echo "seconds  rss_KiB  polls"
baseline="" max=0 last=0
for (( t = sample; t <= duration; t += sample )); do
  sleep "$sample"
  kill -0 "$app_pid" 2>/dev/null || { echo "the server ended: $(cat "$work/app.log")" >&2; exit 1; }
  last=$(rss_kib)
  polls=$(grep -c ' 2 2 3$' "$work/rc-record" || true)
  echo "$t  $last  $polls"
  (( last > max )) && max=$last
  (( t >= 60 )) && [ -z "$baseline" ] && baseline=$last
done
[ -n "$baseline" ] || baseline=$last
limit=$(( 30 * 1024 ))
echo "max ${max} KiB (limit ${limit}), growth after the first minute $(( last - baseline )) KiB"
(( max < limit && last - baseline <= 1024 )) && echo "PASS" || { echo "FAIL"; exit 1; }
