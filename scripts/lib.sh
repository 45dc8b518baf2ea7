# Shared by the scripts, the package test and the benchmarks (sourced): the
# ports of the servers they start. A server that can bind port 0 and say which
# port it got is started that way (halvard with APP_CTRL_PORT=0 and
# HALVARD_PORT_FILE, halvard-rcsim --port 0, the HTTP bench server) and its
# port read with wait_for_port_file. A server that must be given its port
# (MariaDB, nginx, HAProxy) is started with start_on_chosen_port. No port is
# picked, checked and then left for the server to bind: another program may
# take it in between.

# wait_for_port_file <file> <pid> [seconds]: prints the port that process <pid>
# wrote to <file> (its first line); fails when the process ends first, or after
# [seconds] (default 60).
wait_for_port_file() {
  local file=$1 pid=$2 limit=${3:-60} port
  local deadline=$((SECONDS + limit))
  while [ "$SECONDS" -le "$deadline" ]; do
    if [ -s "$file" ]; then
      port=$(head -n 1 "$file")
      [ -n "$port" ] && { echo "$port"; return 0; }
    fi
    kill -0 "$pid" 2>/dev/null || { [ -s "$file" ] && head -n 1 "$file" && return 0; return 1; }
    sleep 0.05
  done
  return 1
}

# start_on_chosen_port <start command...>: runs "<start command...> <port>"
# with ports drawn at random outside the kernel's ephemeral range
# (/proc/sys/net/ipv4/ip_local_port_range), where no outgoing connection is
# given a port, until the command succeeds; sets chosen_port. The command
# returns 0 when its server runs on the port, 98 (EADDRINUSE) when the port
# was in use (the next one is tried), anything else on another failure (tried
# no more: start_on_chosen_port returns that status).
start_on_chosen_port() {
  local first=32768 last=60999 floor status
  read -r first last </proc/sys/net/ipv4/ip_local_port_range 2>/dev/null || true
  floor=10000
  [ "$first" -gt $((floor + 1000)) ] || floor=1024
  local low=$((first > floor ? first - floor : 0)) high=$((last < 65535 ? 65535 - last : 0))
  for _ in $(seq 1 50); do
    chosen_port=$((SRANDOM % (low + high)))
    if [ "$chosen_port" -lt "$low" ]; then
      chosen_port=$((floor + chosen_port))
    else
      chosen_port=$((last + 1 + chosen_port - low))
    fi
    status=0
    "$@" "$chosen_port" || status=$?
    [ "$status" -eq 98 ] || return "$status"
  done
  echo "50 ports outside the ephemeral range were all in use" >&2
  return 98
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
