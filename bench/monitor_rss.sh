#!/usr/bin/env bash
# Memory check of RC monitoring: the server, loaded with the sample city
# (1,000 LCs), polls halvard-rcsim about every 100 ms for DURATION seconds; its
# resident set is sampled every SAMPLE seconds. Passes when it stays below
# 30 MiB and does not grow after the first minute (more than 1 MiB).
#
#   bench/monitor_rss.sh [build dir]     (default: $HVD_BUILD, else build; needs halvard,
#                                         halvard-rcsim, halvard-citygen, halvard-passwd)
#   DURATION=600 SAMPLE=10 HVD_CITY=city
#
# The RC period is configured in whole seconds, so the server runs with period 0,
# which it raises to its floor of 100 ms: one poll per ~100 ms plus the
# simulator's answer time.
set -euo pipefail
duration=${DURATION:-600}
sample=${SAMPLE:-10}
# shellcheck source=bench/lib.sh
. "$(dirname "$0")/lib.sh" "${1:-}"

HVD_RC_PERIOD=0 HVD_RC_OPTIONS="--misbehave slow --slow-ms 100 --record $work/rc-record" start_city
app_pid=$HVD_SERVER_PID

rss_kib() { awk '/^VmRSS:/ {print $2}' "/proc/$app_pid/status"; }
echo "seconds  rss_KiB  polls"
baseline="" max=0 last=0
for (( t = sample; t <= duration; t += sample )); do
  sleep "$sample"
  kill -0 "$app_pid" 2>/dev/null || { echo "the server ended: $(cat "$HVD_SERVER_LOG")" >&2; exit 1; }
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
