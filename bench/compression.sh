#!/usr/bin/env bash
# Answers with and without gzip: the whole-city Link and LinkDS answers, and
# Leaflet's script, asked by curl of the real server (sample city, RC
# simulator), on loopback and through a 20 Mbit/s link (a network namespace of
# this script's own, a veth pair shaped by tc on both ends). Prints bytes and
# median time of RUNS requests each, and the server's CPU per MB compressed.
#
#   bench/compression.sh [build dir]   (default: $HVD_BUILD, else build; needs halvard, halvard-rcsim,
#                                       halvard-citygen, halvard-passwd; run as root)
#   RUNS=5 HVD_CITY=city RATE=20mbit KEPT=0
# LinkDS is asked with its reuse time off ([ANSWER-REUSE] LinkDS=0), so that
# every answer is queried and written as the first of a refresh is.
set -euo pipefail
runs=${RUNS:-5}
rate=${RATE:-20mbit}
[ "$(id -u)" -eq 0 ] || { echo "run as root: the shaped link needs a network namespace" >&2; exit 1; }
# shellcheck source=bench/lib.sh
. "$(dirname "$0")/lib.sh" "${1:-}"
ns=hvdgz$$
veth=hvgz$$
at_exit+=("ip netns del $ns 2>/dev/null; ip link del ${veth}a 2>/dev/null")

export HVD_COM_ENV="${HVD_COM_ENV:-} [ANSWER-REUSE] LinkDS=0"
start_city
app_pid=$HVD_SERVER_PID
http_port=$HVD_HTTP_PORT
base=$HVD_BASE_URL
for _ in $(seq 1 100); do curl -sf "$base/datasnap/rest/TServerMethods/EchoString/up" >/dev/null && break; sleep 0.2; done
sleep 3  # the first RC snapshot gives the running plans

# The city's extent, from its nodes.
box=$(curl -s "$base/datasnap/rest/TServerMethods/Node/-180,-90,180,90" | python3 -c '
import json, sys
nodes = json.loads(json.load(sys.stdin)["result"][0])["features"]
xs = [f["geometry"]["coordinates"][0] for f in nodes]; ys = [f["geometry"]["coordinates"][1] for f in nodes]
print("%.6f,%.6f,%.6f,%.6f" % (min(xs) - 0.001, min(ys) - 0.001, max(xs) + 0.001, max(ys) + 0.001))')

# The shaped link: this side 10.213.7.1, the namespace 10.213.7.2.
ip netns add "$ns"
ip link add "${veth}a" type veth peer name "${veth}b"
ip link set "${veth}b" netns "$ns"
ip addr add 10.213.7.1/30 dev "${veth}a"
ip link set "${veth}a" up
ip netns exec "$ns" ip addr add 10.213.7.2/30 dev "${veth}b"
ip netns exec "$ns" ip link set "${veth}b" up
ip netns exec "$ns" ip link set lo up
tc qdisc add dev "${veth}a" root tbf rate "$rate" burst 32kbit latency 400ms
ip netns exec "$ns" tc qdisc add dev "${veth}b" root tbf rate "$rate" burst 32kbit latency 400ms

# median <numbers...>
median() { printf '%s\n' "$@" | sort -g | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }

# The server compresses an answer once and keeps it for whoever gets the same
# bytes: a gzipped layer is asked over a box of its own each time (its west
# edge moved by a few metres, `variant` steps; a few links fewer), so that
# every one is compressed afresh. KEPT=1 asks the same box every time.
boxed() {  # boxed <path> <variant>
  [ "${KEPT:-0}" = 1 ] && { echo "$1"; return; }
  case $1 in
    /datasnap/*) awk -v p="$1" -v k="$2" 'BEGIN { n = split(p, a, "/"); split(a[n], b, ",");
                   a[n] = sprintf("%.6f,%s,%s,%s", b[1] + k * 0.0005, b[2], b[3], b[4]);
                   out = a[1]; for (i = 2; i <= n; i++) out = out "/" a[i]; print out }' ;;
    *) echo "$1" ;;
  esac
}

# measure <where> <host> <path> <gzip 0|1> <first variant>: "<bytes> <median ms>"
measure() {
  local where=$1 host=$2 path=$3 gzip=$4 variant=$5 sizes=() times=() out url
  local header=()
  [ "$gzip" = 1 ] && header=(-H "Accept-Encoding: gzip")
  for _ in $(seq 1 "$runs"); do
    url=http://$host:$http_port$path
    [ "$gzip" = 1 ] && url=http://$host:$http_port$(boxed "$path" "$variant") && variant=$((variant + 1))
    if [ "$where" = shaped ]; then
      out=$(ip netns exec "$ns" curl -s -o /dev/null "${header[@]}" -w '%{size_download} %{time_total}' "$url")
    else
      out=$(curl -s -o /dev/null "${header[@]}" -w '%{size_download} %{time_total}' "$url")
    fi
    sizes+=("${out% *}")
    times+=("$(awk -v t="${out#* }" 'BEGIN {printf "%.1f", t * 1000}')")
  done
  echo "$(median "${sizes[@]}") $(median "${times[@]}")"
}

echo "whole city: box $box, $runs requests each, median"
printf '%-10s %-8s %12s %10s %12s %10s %6s\n' answer link plain_bytes plain_ms gzip_bytes gzip_ms ratio
for what in "Link/$box" "LinkDS/$box" "www/lib/leaflet/leaflet.js"; do
  case $what in www/*) path=/$what ;; *) path=/datasnap/rest/TServerMethods/$what ;; esac
  for where in loopback shaped; do
    host=127.0.0.1
    [ "$where" = shaped ] && host=10.213.7.1
    first=1
    [ "$where" = shaped ] && first=$((runs + 1))
    read -r pb pt < <(measure "$where" "$host" "$path" 0 0)
    read -r gb gt < <(measure "$where" "$host" "$path" 1 "$first")
    printf '%-10s %-8s %12s %10s %12s %10s %6.1f\n' "${what%%/*}" "$where" "$pb" "$pt" "$gb" "$gt" \
      "$(awk -v a="$pb" -v b="$gb" 'BEGIN {print a / b}')"
  done
done

# The server's CPU (user + system) for 10 whole-city Link answers, plain and
# gzipped: the difference per MB of plain answer is what compressing costs.
cpu_ticks() { awk '{print $14 + $15}' "/proc/$app_pid/stat"; }
cpu_for() {
  local before after path
  before=$(cpu_ticks)
  for k in $(seq 1 10); do
    path=/datasnap/rest/TServerMethods/Link/$box
    [ $# -gt 0 ] && path=$(boxed "$path" $((100 + k)))
    curl -s -o /dev/null "$@" "$base$path"
  done
  after=$(cpu_ticks)
  echo $((after - before))
}
plain_ticks=$(cpu_for)
gzip_ticks=$(cpu_for -H "Accept-Encoding: gzip")
plain_bytes=$(curl -s -o /dev/null -w '%{size_download}' "$base/datasnap/rest/TServerMethods/Link/$box")
hz=$(getconf CLK_TCK)
awk -v p="$plain_ticks" -v g="$gzip_ticks" -v b="$plain_bytes" -v hz="$hz" 'BEGIN {
  mb = 10 * b / 1e6
  printf "server CPU for 10 Link answers (%.1f MB plain): %.0f ms plain, %.0f ms gzip: %.1f ms per MB compressed\n",
         mb, p * 1000 / hz, g * 1000 / hz, (g - p) * 1000 / hz / mb }'
