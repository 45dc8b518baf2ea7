#!/usr/bin/env bash
# From a fault set at the RC simulator to its row in the browser's alarm list:
# median and 95th percentile over 20 faults (tests/browser/alarm_latency_bench.mjs).
#   bench/alarm-latency.sh [build dir] [faults]
# Needs the normal build with its browser modules (ctest -R browser.npm_ci)
# and uses the throwaway MariaDB in <build>/testdb, started (and stopped
# again) when it does not run.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
faults=${2:-20}
if ! "$root/scripts/testdb" status "$build/testdb" >/dev/null 2>&1; then
  "$root/scripts/testdb" start "$build/testdb" >/dev/null
  trap '"$root/scripts/testdb" stop "$build/testdb" >/dev/null' EXIT
fi
cd "$build/tests/browser"
node alarm_latency_bench.mjs --source "$root" --build "$build" --db "$build/testdb" --faults "$faults" \
  --city "${HVD_CITY:-city}"
