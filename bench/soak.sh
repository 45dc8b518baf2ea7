#!/usr/bin/env bash
# Fault soak: the server under HTTP load from 64 clients (wrk on loopback) for
# DURATION seconds while a controller, at random moments drawn from SEED, stops
# and restarts the database, freezes it (SIGSTOP) and thaws it, switches the RC
# simulator between its misbehaviours, sends control commands (halvard-ctl
# reload / reconnect) and restarts RC monitoring over REST (Reconnect). A probe
# asks for a map layer once a second and notes whether its answer is empty.
#
#   bench/soak.sh [DURATION [SEED]]     defaults 600 s, seed 1
#   HVD_BUILD=build    where halvard, halvard-rcsim, halvard-citygen, halvard-passwd
#                      and halvard-ctl are (build them first)
#   HVD_CITY=small     sample city (tiny, small, city)
#   SOAK_KEEP=DIR      keep the logs there (server, actions, wrk, probes)
#
# Prints requests answered, non-empty probe answers while the database is up
# (and how long each restart took to give one again), crashes (must be 0), and
# the server's RSS, threads and open files at start and end, both measured
# idle with the database up and the RC healthy (the start after a warm-up that
# runs every action once under the load): RSS may grow under 10 %, threads and
# open files must be equal. Exits non-zero when a check fails.
set -euo pipefail
duration=${1:-600}
seed=${2:-1}
# shellcheck source=bench/lib.sh
. "$(dirname "$0")/lib.sh" ""  # $build, $work, the sample city, cleanup of what it started
export HVD_CITY=${HVD_CITY:-small}
for tool in halvard halvard-rcsim halvard-citygen halvard-passwd halvard-ctl; do
  [ -x "$build/$tool" ] || { echo "missing $build/$tool: build it first" >&2; exit 1; }
done
command -v wrk >/dev/null || { echo "wrk is missing (scripts/install-deps)" >&2; exit 1; }

wrk_pid="" probe_pid=""
log=$work/soak.log
say() { echo "$(date -u +%T) $*" | tee -a "$log"; }
db_pid() { cat "$HVD_DB_DIR/mariadbd.pid" 2>/dev/null || true; }
at_exit+=('[ -n "${SOAK_KEEP:-}" ] && mkdir -p "$SOAK_KEEP" && cp "$HVD_SERVER_LOG" "$work"/{soak.log,wrk.txt,probe.txt} "$SOAK_KEEP"/ 2>/dev/null'
          'kill -CONT "$(db_pid)" 2>/dev/null'
          '[ -n "$wrk_pid" ] && kill "$wrk_pid" 2>/dev/null'
          '[ -n "$probe_pid" ] && kill "$probe_pid" 2>/dev/null')

# --- the sample city. The database keeps its port across restarts, one
# outside the ephemeral range (scripts/testdb): under load the server's many
# short database connections would soon hold any port in it.
HVD_RC_OPTIONS="--slow-ms 2000" start_city
db_start() {
  for _ in 1 2 3 4 5; do
    "$root/scripts/testdb" start "$HVD_DB_DIR" >/dev/null 2>>"$work/db-start.log" && return
    sleep 2
  done
  say "database: did not start, see $work/db-start.log"; return 1
}
rc_mode() { echo "mode $1" >"$HVD_RC_CONTROL"; }

port=$HVD_HTTP_PORT
crashes=0
# A server that ended by itself is a crash: counted, noted, and started again
# on its port, under the load that still runs against it.
check_server() {
  kill -0 "$HVD_SERVER_PID" 2>/dev/null && return
  crashes=$((crashes + 1))
  say "CRASH: the server ended; $(tail -3 "$HVD_SERVER_LOG" | tr '\n' ' ')"
  "$root/scripts/sample-city" server "$city_dir" >/dev/null
  # shellcheck source=/dev/null
  . "$city_dir/env"
}

base=http://127.0.0.1:$port/datasnap/rest/TServerMethods
box=126.95,37.50,127.05,37.60
cat >"$work/paths.lua" <<LUA
-- Each connection walks the map layers, the quick operations and a static miss.
local paths = { "/datasnap/rest/TServerMethods/NodeList/$box", "/datasnap/rest/TServerMethods/Link/$box",
  "/datasnap/rest/TServerMethods/LinkDS/$box", "/datasnap/rest/TServerMethods/Tfdt/$box",
  "/datasnap/rest/TServerMethods/Tcdv/$box", "/datasnap/rest/TServerMethods/LCList/x",
  "/datasnap/rest/TServerMethods/EchoString/soak", "/" }
local i = 0
request = function()
  i = i + 1
  return wrk.format("GET", paths[i % #paths + 1])
end
LUA

# --- figures of the idle server: RSS (KiB), threads, open files
figures() {
  local status=/proc/$HVD_SERVER_PID/status
  echo "$(awk '/^VmRSS:/ {print $2}' "$status") $(awk '/^Threads:/ {print $2}' "$status") $(ls "/proc/$HVD_SERVER_PID/fd" | wc -l)"
}
# The same state at both measurements: database up, RC healthy and polled, no client.
settle() {
  kill -CONT "$(db_pid)" 2>/dev/null || true
  "$root/scripts/testdb" status "$HVD_DB_DIR" || db_start
  rc_mode healthy
  curl -s -m 30 "$base/Reconnect" >/dev/null || true
  sleep 5
}
# probe: one NodeList call, tried again while every dispatch slot is taken (500
# at once, as a browser's user would retry); prints 1 when the answer holds at
# least one node ({"list":["...), 0 when it is empty, - when no slot came free.
probe() {
  local code
  for _ in $(seq 40); do
    code=$(curl -s -m 10 -o "$work/probe-answer" -w '%{http_code}' "$base/NodeList/$box" || true)
    if [ "$code" = 200 ]; then
      grep -qF 'list\":[\"' "$work/probe-answer" && echo 1 || echo 0
      return
    fi
    sleep 0.05
  done
  echo -
}

RANDOM=$seed
# The simulator goes through its misbehaviours in turn, healthy between two.
modes=(wrong-code body-0 body-1000 body-2g short-body drop-mid-header silent slow)
next_mode=$((RANDOM % ${#modes[@]}))
rc_healthy=1
restarts=()  # epoch seconds at which the database came back
declare -A done_count=()
db_state=$work/db-state  # "up" or "down", written by the controller, read by the probe
echo up >"$db_state"
# act <0-7>: one action of the controller (each noted in the log and counted).
act() {
  case $1 in
    0) # stop the database, restart it on the same port
       echo down >"$db_state"; say "database: stop"
       "$root/scripts/testdb" stop "$HVD_DB_DIR" >/dev/null
       sleep $((2 + RANDOM % 8))
       db_start || true
       echo up >"$db_state"; restarts+=("$(date +%s)"); say "database: started"
       done_count[db-restart]=$(( ${done_count[db-restart]:-0} + 1 )) ;;
    1) # freeze it: queries in flight hang until the client's time-outs
       echo down >"$db_state"; say "database: frozen"
       kill -STOP "$(db_pid)"
       sleep $((2 + RANDOM % 8))
       kill -CONT "$(db_pid)"
       echo up >"$db_state"; restarts+=("$(date +%s)"); say "database: thawed"
       done_count[db-freeze]=$(( ${done_count[db-freeze]:-0} + 1 )) ;;
    2|6|7)
       if [ "$rc_healthy" -eq 1 ]; then
         mode=${modes[next_mode]}; next_mode=$(( (next_mode + 1) % ${#modes[@]} )); rc_healthy=0
       else
         mode=healthy; rc_healthy=1
       fi
       say "rc simulator: $mode"; rc_mode "$mode"
       done_count[rc-mode]=$(( ${done_count[rc-mode]:-0} + 1 )) ;;
    3) say "control: reload"; timeout 30 "$build/halvard-ctl" reload >/dev/null 2>&1 || say "control: reload unanswered"
       done_count[ctl-reload]=$(( ${done_count[ctl-reload]:-0} + 1 )) ;;
    4) say "control: reconnect"; timeout 30 "$build/halvard-ctl" reconnect >/dev/null 2>&1 || say "control: reconnect unanswered"
       done_count[ctl-reconnect]=$(( ${done_count[ctl-reconnect]:-0} + 1 )) ;;
    5) say "REST Reconnect"; curl -s -m 30 "$base/Reconnect" >/dev/null || say "REST Reconnect unanswered"
       done_count[rest-reconnect]=$(( ${done_count[rest-reconnect]:-0} + 1 )) ;;
  esac
}

# Warm-up: the session table, the allocator, the RC connection and every
# fault path reach their working size before the first measurement (the
# memory a database freeze or an RC misbehaviour needs the first time is
# working set, not growth): 30 s of the same load, then, still under it,
# every action once and the simulator through all its misbehaviours.
say "warm-up: the same load, 30 s, then every action once"
nice -n 19 wrk -t2 -c64 -d600s -s "$work/paths.lua" "http://127.0.0.1:$port" >/dev/null &
wrk_pid=$!
sleep 30
for action in 0 1 3 4 5; do act $action; sleep 2; done
for _ in "${modes[@]}"; do act 2; sleep 3; act 2; sleep 1; done
kill "$wrk_pid"; wait "$wrk_pid" 2>/dev/null || true
wrk_pid=""
restarts=()
done_count=()
say "warm-up done"
settle
[ "$(probe)" = 1 ] || { echo "no data from the server before the soak: $(cat "$work/probe-answer")" >&2; exit 1; }
read -r rss0 threads0 files0 < <(figures)
say "start: RSS $rss0 KiB, threads $threads0, open files $files0"

# --- load and probe
nice -n 19 wrk -t2 -c64 -d"${duration}s" --timeout 30s -s "$work/paths.lua" "http://127.0.0.1:$port" \
  >"$work/wrk.txt" 2>&1 &
wrk_pid=$!
(
  while :; do
    state=$(cat "$db_state")
    echo "$(date +%s) $state $(probe)"
    sleep 1
  done
) >"$work/probe.txt" &
probe_pid=$!

# --- the controller
end=$(( $(date +%s) + duration ))
next_sample=$(( $(date +%s) + 60 ))
while [ "$(date +%s)" -lt "$end" ]; do
  if [ "$(date +%s)" -ge "$next_sample" ]; then
    say "sample under load: RSS, threads, open files: $(figures)"
    next_sample=$(( next_sample + 60 ))
  fi
  sleep $((3 + RANDOM % 10))
  [ "$(date +%s)" -lt "$end" ] || break
  act $((RANDOM % 8))  # 2, 6 and 7: the simulator, so that every mode comes up in ten minutes
  check_server
done
wait "$wrk_pid" || true
wrk_pid=""
kill "$probe_pid" 2>/dev/null; wait "$probe_pid" 2>/dev/null || true
probe_pid=""
check_server
settle
check_server
read -r rss1 threads1 files1 < <(figures)
say "end: RSS $rss1 KiB, threads $threads1, open files $files1"

# --- figures
requests=$(awk '/requests in/ {print $1}' "$work/wrk.txt")
non2xx=$(awk '/Non-2xx/ {print $NF}' "$work/wrk.txt")
errors=$(grep 'Socket errors' "$work/wrk.txt" || echo "Socket errors: none")
up_total=$(awk '$2 == "up"' "$work/probe.txt" | wc -l)
up_good=$(awk '$2 == "up" && $3 == 1' "$work/probe.txt" | wc -l)
up_noslot=$(awk '$2 == "up" && $3 == "-"' "$work/probe.txt" | wc -l)
recovery=""
for t in "${restarts[@]}"; do
  first=$(awk -v t="$t" '$1 >= t && $2 == "up" && $3 == 1 {print $1 - t; exit}' "$work/probe.txt")
  recovery+="${first:-never} "
done
growth=$(( (rss1 - rss0) * 100 / rss0 ))
echo
echo "== soak: ${duration} s, seed $seed, 64 clients, city $HVD_CITY"
echo "actions:            $(for k in "${!done_count[@]}"; do printf '%s %s, ' "$k" "${done_count[$k]}"; done)"
echo "requests answered:  ${requests:-0}: $(( ${requests:-0} - ${non2xx:-0} )) 200, ${non2xx:-0} other (500: all dispatch slots taken); $errors"
echo "probes, db up:      $up_good of $up_total non-empty ($up_noslot found no free slot in 40 tries)"
echo "first non-empty s:  ${recovery:-no restart} (after each database restart or thaw)"
echo "crashes:            $crashes"
echo "RSS KiB:            $rss0 -> $rss1 (${growth} %)"
echo "threads:            $threads0 -> $threads1"
echo "open files:         $files0 -> $files1"
status=0
[ "$crashes" -eq 0 ] || { echo "FAIL: crashes"; status=1; }
[ "$growth" -lt 10 ] || { echo "FAIL: RSS grew ${growth} %"; status=1; }
[ "$threads0" -eq "$threads1" ] || { echo "FAIL: threads"; status=1; }
[ "$files0" -eq "$files1" ] || { echo "FAIL: open files"; status=1; }
[ "$status" -eq 0 ] && echo "PASS"
exit $status
