#!/usr/bin/env bash
# The exchange between kivoweb and the page servers beside the peer, in one
# run of interleaved rounds: wrk fetches pages of the generated corpus
# (build/bench/pagecorpus) through kivoweb (kivoweb > kivoserv > kivovexa,
# AC=LINK) and the same pages packed as a ZIM from kiwix-serve. Per round:
#   - a 20 KB and a 200 KB page with one connection, ours/peer;
#   - the 20 KB page while a second client loops over a 2.6 MB page: the
#     share of its own rate alone that each server keeps;
#   - the 20 KB page while a client that asked for an 8 MB page reads
#     nothing: the share kept.
# Prints the median of the rounds with their range, then the system calls a
# page costs each serving process (strace -c over one connection's pages).
#
#   bench/exchange_wrk.sh [--bin DIR] [--ports N] [duration] [rounds]      (default 5s, 3)
#
# The programs come from build/bin and build/bench (or --bin, $KIVO_BIN; see
# bench/common.sh for the ports); build first. Installs kiwix-tools,
# zim-tools and strace when missing. Figures are appended to
# exchange_wrk.log in the benchmark folder.
set -euo pipefail
source "$(dirname "$0")/common.sh"
bench_options "$@"
duration=${args[0]:-5s}
rounds=${args[1]:-3}
need_programs kivovexa kivo kivoserv kivoweb kivomklib "$bench_bin/pagecorpus"
ensure_packages wrk kiwix-tools zim-tools strace

mkdir -p "$tmp/pages" "$tmp/libraries"
"$bench_bin/pagecorpus" "$tmp/pages"
{
  printf 'archive bench.kvo\ncomment Benchmark [KVO-BEN 100 01/1]\ntitle Benchmark\nfolder 1 Pages\n'
  for p in page20 page200 page2600 page8000; do printf 'file %s.html pages/%s.html\n' $p $p; done
} > "$tmp/bench.txt"
"$bin/kivomklib" "$tmp/bench.txt" "$tmp/libraries" >/dev/null
pack_pages_as_zim

start_system_on "$tmp/libraries"
start_peer

ours() { echo "http://127.0.0.1:$web_port/kivoserv?AC=LINK&DB=bench.kvo&FN=$1.html"; }
peer() { echo "http://127.0.0.1:$peer_port/bench/$1.html"; }
for page in page20 page200 page2600 page8000; do
  for url in "$(ours $page)" "$(peer $page)"; do
    got=$(curl -sf "$url" | wc -c)
    if [ "$got" -lt "$(stat -c %s "$tmp/pages/$page.html")" ]; then
      echo "$url gave $got bytes, less than the page" >&2
      exit 1
    fi
  done
done

rate() { wrk -t1 -c1 -d"$duration" -H "Connection: close" "$1" | awk '/^Requests\/sec:/ {print $2}'; }
# The small page's rate while a second wrk loops over the big page.
rate_beside_loop() {  # small-url big-url
  wrk -t1 -c1 -d"$duration" -H "Connection: close" "$2" >/dev/null & local loop=$!
  rate "$1"
  wait $loop
}
# The small page's rate while a client that asked for the 8 MB page reads nothing.
rate_beside_idle() {  # small-url host port path
  python3 - "$2" "$3" "$4" <<'PY' & local idle=$!
import socket, sys, time
s = socket.create_connection((sys.argv[1], int(sys.argv[2])))
s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
s.sendall(("GET %s HTTP/1.0\r\nHost: %s:%s\r\n\r\n" % (sys.argv[3], sys.argv[1], sys.argv[2])).encode())
time.sleep(3600)
PY
  sleep 0.5
  rate "$1"
  kill $idle 2>/dev/null || true
  wait $idle 2>/dev/null || true
}

declare -A fig
for r in $(seq "$rounds"); do
  for side in ours peer; do
    small=$($side page20)
    fig[$side.r20]+="$(rate "$small") "
    fig[$side.r200]+="$(rate "$($side page200)") "
    fig[$side.loop]+="$(rate_beside_loop "$small" "$($side page2600)") "
    if [ $side = ours ]; then
      fig[$side.idle]+="$(rate_beside_idle "$small" 127.0.0.1 "$web_port" "/kivoserv?AC=LINK&DB=bench.kvo&FN=page8000.html") "
    else
      fig[$side.idle]+="$(rate_beside_idle "$small" 127.0.0.1 "$peer_port" "/bench/page8000.html") "
    fi
  done
done

# "median (low-high)" of the numbers; with a divisor list, of the quotients.
stats() {  # values [divisors]
  python3 - "$1" "${2:-}" <<'PY'
import statistics, sys
v = [float(x) for x in sys.argv[1].split()]
if sys.argv[2]:
    v = [a / b if b else 0 for a, b in zip(v, [float(x) for x in sys.argv[2].split()])]
fmt = "%.2f" if max(v) < 10 else "%.0f"
print((fmt + " (" + fmt + "-" + fmt + ")") % (statistics.median(v), min(v), max(v)))
PY
}
lines=()
for what in r20:"20 KB page, 1 connection, pages/s" r200:"200 KB page, 1 connection, pages/s"; do
  key=${what%%:*}
  lines+=("${what#*:}: ours $(stats "${fig[ours.$key]}"), peer $(stats "${fig[peer.$key]}"), ours/peer $(stats "${fig[ours.$key]}" "${fig[peer.$key]}")")
done
lines+=("20 KB page beside a loop over 2.6 MB, share of its rate kept: ours $(stats "${fig[ours.loop]}" "${fig[ours.r20]}"), peer $(stats "${fig[peer.loop]}" "${fig[peer.r20]}")")
lines+=("20 KB page beside a client not reading 8 MB, share of its rate kept: ours $(stats "${fig[ours.idle]}" "${fig[ours.r20]}"), peer $(stats "${fig[peer.idle]}" "${fig[peer.r20]}")")

# System calls per page: strace counts each serving process over one
# connection's pages of 20 KB.
count_calls() {  # label url pid...
  local label=$1 url=$2
  shift 2
  local args=() pid
  for pid in "$@"; do args+=(-p "$pid"); done
  local out="$tmp/strace.$label"
  strace -f -c -o "$out" "${args[@]}" 2>/dev/null & local tracer=$!
  sleep 1
  local n
  n=$(wrk -t1 -c1 -d2s -H "Connection: close" "$url" | awk '/requests in/ {print $1}')
  kill -INT $tracer
  wait $tracer 2>/dev/null || true
  awk -v n="$n" -v label="$label" '$NF == "total" {printf "%s %.1f", label, (n > 0 ? $4 / n : 0)}' "$out"
}
calls="system calls a 20 KB page:"
# A server's processes: the pid file's and its children (kivoserv's workers).
for l in kivoweb:"$tmp/kivoweb.pid" kivoserv:"$tmp/kivoserv.pid" kivovexa:"$tmp/kivovexa.pid"; do
  server=$(cat "${l#*:}")
  # shellcheck disable=SC2046
  calls+=" $(count_calls "${l%%:*}" "$(ours page20)" "$server" $(pgrep -P "$server" || true)),"
done
calls+=" against $(count_calls kiwix-serve "$(peer page20)" "$peer_pid")"
lines+=("$calls")

report exchange_wrk.log "${lines[@]}"
