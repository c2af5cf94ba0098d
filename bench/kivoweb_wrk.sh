#!/usr/bin/env bash
# Load test of the front server's forwarding path: wrk against kivoweb, which
# forwards /kivoserv?AC=EMPTY to kivoserv (request block, "ok", reply file).
# Reports requests per second and latency percentiles, and appends the
# figures to build/bench/kivoweb_wrk.log so later changes can be compared.
#
#   bench/kivoweb_wrk.sh [duration] [connections]     (defaults: 10s 1)
#
# Uses the programs in build/bin (or $KIVO_BIN); build first.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
bin=${KIVO_BIN:-$root/build/bin}
duration=${1:-10s}
connections=${2:-1}
for p in kivoweb kivoserv; do
  [ -x "$bin/$p" ] || { echo "missing $bin/$p: build first" >&2; exit 1; }
done
command -v wrk >/dev/null || { echo "wrk is not installed (Debian package wrk)" >&2; exit 1; }

source "$root/bench/common.sh"
web_port=$(free_port)
serv_port=$(free_port)
printf 'HttpdPort :%s\nKivoservPort :%s\n' "$web_port" "$serv_port" > "$tmp/kivo.conf"

export KIVO_TMP=$tmp
start_page_servers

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
summary="kivoweb -> kivoserv AC=EMPTY, $connections connection(s), $duration: $rps requests/s; latency p50 $(pct 50%) p75 $(pct 75%) p90 $(pct 90%) p99 $(pct 99%)${errors:+; $errors}"
echo
echo "$summary"
mkdir -p "$root/build/bench"
echo "$(date '+%Y-%m-%d %H:%M:%S') $(git -C "$root" rev-parse --short HEAD 2>/dev/null || echo '-') $summary" \
  >> "$root/build/bench/kivoweb_wrk.log"
