# Shared by the benchmarks that run on a sample city (sourced; needs $root
# and $build): its throwaway database and the server's settings for it.

# shellcheck source=scripts/lib.sh
. "$root/scripts/lib.sh"

# city_db <dir> <size>: a throwaway MariaDB in <dir> (started unless it runs),
# the city loaded afresh (detector records are "recent" for a minute or two
# only), and its settings (HVD_DB_*) exported.
city_db() {
  "$root/scripts/testdb" status "$1" >/dev/null 2>&1 || "$root/scripts/testdb" start "$1" >/dev/null
  HVD_CITYGEN=$build/halvard-citygen "$root/scripts/load-city" "$1" "$2" >/dev/null
  set -a
  # shellcheck source=/dev/null
  . "$1/env"
  set +a
}

# velmora_ini <file> <rc port> <http port> <rc period>: the settings of a
# server on that database and an RC simulator on loopback (big-endian).
velmora_ini() {
  local password
  password=$(printf '%s' "$HVD_DB_PASSWORD" | "$build/halvard-passwd")
  cat >"$1" <<INI
[DBMS]
DBMS_TYPE=MARIADB
[MARIADB]
SERVER=127.0.0.1
PORT=$HVD_DB_PORT
DBNAME=scsdb
USER_ID=$HVD_DB_USER
USER_PW=$password
[COM-ENV]
DB_CONNECTION_TIMEOUT=3
RC_IP=127.0.0.1
RC_MNTR_PORT=$2
RC_MNTR_PERIOD=$4
RC_MNTR_RETRYPERIOD=1
RC_BIG_ENDIAN=1
APP_CTRL_PORT=$3
[L10N]
LANGUAGE=English
INI
}

# city_rc <work> [halvard-rcsim options...]: the RC simulator on the scenario
# of the city in <work>/db (big-endian, on a port of its own choosing); sets
# rc_pid and rc_port.
city_rc() {
  local dir=$1
  shift
  "$build/halvard-rcsim" --port 0 --big-endian --scenario "$dir/db/city-scenario.txt" "$@" </dev/null \
    >"$dir/rc-port" 2>"$dir/rc-log" &
  rc_pid=$!
  for _ in $(seq 1 100); do [ -s "$dir/rc-port" ] && break; sleep 0.1; done
  rc_port=$(head -n 1 "$dir/rc-port")
}
