#!/usr/bin/env bash
# Load test of the front server's forwarding path: wrk against kivoweb, which
# forwards /kivoserv?AC=EMPTY to kivoserv (request block, "ok", reply file).
# Reports requests per second and latency percentiles, and appends the
# figures to kivoweb_wrk.log in the benchmark folder so later changes can be
# compared. No daemon runs: AC=EMPTY needs none.
#
#   bench/kivoweb_wrk.sh [--bin DIR] [--ports N] [duration] [connections]     (defaults: 10s 1)
#
# The programs come from build/bin (or --bin, $KIVO_BIN; see bench/common.sh
# for the ports); build first.
set -euo pipefail
source "$(dirname "$0")/common.sh"
bench_options "$@"
duration=${args[0]:-10s}
connections=${args[1]:-1}
need_programs kivoweb kivoserv
command -v wrk >/dev/null || { echo "wrk is not installed (Debian package wrk)" >&2; exit 1; }

mkdir -p "$tmp/libraries"
write_system_config "$tmp/libraries"
start_servers kivoserv kivoweb

url="http://127.0.0.1:$web_port/kivoserv?AC=EMPTY"
curl -sf -o /dev/null "$url" 2>/dev/null || true  # warm-up
out=$(wrk -t1 -c"$connections" -d"$duration" --latency "$url")
echo "$out"

rps=$(awk '/^Requests\/sec:/ {print $2}' <<<"$out")
pct() { awk -v p="$1" '$1 == p {print $2}' <<<"$out"; }
# The replies end when the connection closes (HTTP/1.0 without a length),
# which wrk also counts as one read error per request: only the other kinds
# and non-2xx answers are reported.
errors=$(awk '/Non-2xx/ {printf "%s ", $0}
  /Socket errors/ {gsub(",", ""); if ($4 + $8 + $10) printf "socket errors: connect %s write %s timeout %s", $4, $8, $10}' <<<"$out")
echo
report kivoweb_wrk.log "kivoweb -> kivoserv AC=EMPTY, $connections connection(s), $duration: $rps requests/s; latency p50 $(pct 50%) p75 $(pct 75%) p90 $(pct 90%) p99 $(pct 99%)${errors:+; $errors}"
