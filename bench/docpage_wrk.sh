#!/usr/bin/env bash
# Load test of one document page on the main road: wrk against kivoweb for
# AC=LINK of a 20 KB member, which kivoserv fetches from the real daemon
# (connect, greeting, VER, MLLIST x2, CONTV, RETR, QUIT per page). Runs with
# 1, 8 and 64 connections, and splits the time of one page:
#   front + page server  wrk of AC=EMPTY through kivoweb (no daemon)
#   daemon session       the same VEZ commands as a page, timed alone
#   page server's work   the rest of a page's mean latency
#
#   bench/docpage_wrk.sh [duration]      (default 10s)
#
# Uses the programs in build/bin (or $KIVO_BIN); build first. Figures are
# appended to build/bench/docpage_wrk.log.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
bin=${KIVO_BIN:-$root/build/bin}
duration=${1:-10s}
for p in kivovexa kivoserv kivoweb kivomklib; do
  [ -x "$bin/$p" ] || { echo "missing $bin/$p: build first" >&2; exit 1; }
done
command -v wrk >/dev/null || { echo "wrk is not installed (Debian package wrk)" >&2; exit 1; }

source "$root/bench/common.sh"

# A library with one 20 KB page.
mkdir -p "$tmp/libraries"
python3 - "$tmp/big.html" <<'PY'
import sys
body = "".join("<p>Paragraph %d of the benchmark page: the pump station runs in automatic mode.</p>\n" % i
               for i in range(260))
page = "<html><head><title>Benchmark page</title></head><body>\n" + body + "</body></html>\n"
open(sys.argv[1], "w").write(page[:20480] if len(page) > 20480 else page.ljust(20480))
PY
cat > "$tmp/bench.txt" <<'M'
archive bench.kvo
comment Benchmark [1553-BEN 100 01/1]
title Benchmark
folder 1 Pages
file big.html big.html
M
"$bin/kivomklib" "$tmp/bench.txt" "$tmp/libraries" >/dev/null

daemon_port=$(free_port)
web_port=$(free_port)
serv_port=$(free_port)
printf 'WellKnownPort %s\nLibraryPath "%s"\nAnswerBroadcasts no\nLogLevel Error\n' \
  "$daemon_port" "$tmp/libraries" > "$tmp/vexadaemon.conf"
printf 'HttpdPort :%s\nKivoservPort :%s\nVexaDaemon localhost:%s\n' \
  "$web_port" "$serv_port" "$daemon_port" > "$tmp/kivo.conf"

export KIVO_TMP=$tmp
"$bin/kivovexa" -d -c "$tmp/vexadaemon.conf" >/dev/null 2>&1 & pids+=($!)
for _ in $(seq 200); do [ -f "$tmp/kivovexa.pid" ] && break; sleep 0.1; done
start_page_servers

page="http://127.0.0.1:$web_port/kivoserv?AC=LINK&DB=bench.kvo&FN=big.html"
length=$(curl -s "$page" | wc -c)
if [ "$length" -lt 20000 ]; then
  echo "the page did not come through ($length bytes): does the daemon serve RETR yet?" >&2
  curl -s "$page" | head -c 600 >&2
  exit 1
fi

mean_ms() {  # the mean latency of wrk's output in milliseconds
  awk '/Latency/ && !done {v = $2; done = 1
       if (v ~ /us$/) {sub("us", "", v); v /= 1000} else if (v ~ /ms$/) {sub("ms", "", v)} else if (v ~ /s$/) {sub("s", "", v); v *= 1000}
       print v}'
}

results=()
for c in 1 8 64; do
  out=$(wrk -t1 -c"$c" -d"$duration" --latency "$page")
  results+=("$(summarise "AC=LINK 20 KB, $c connection(s)" pages <<<"$out")")
  [ "$c" = 1 ] && page_ms=$(mean_ms <<<"$out")
done
empty=$(wrk -t1 -c1 -d"$duration" --latency "http://127.0.0.1:$web_port/kivoserv?AC=EMPTY")
empty_ms=$(mean_ms <<<"$empty")

# The daemon's share: the commands of one page, on a connection of their own.
daemon_ms=$(python3 - "$daemon_port" <<'PY'
import socket, sys, time
port = int(sys.argv[1])
def reply(f, end):
    while True:
        line = f.readline()
        if not line: raise SystemExit("daemon closed")
        if line.startswith(b"300-Length") or line.startswith(b"300 Length"):
            f.read(int(line.split()[1]))
        if line[:3] != b"300" and line[:1] in b"2345": return
def page():
    s = socket.create_connection(("127.0.0.1", port)); s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    f = s.makefile("rb")
    f.readline()
    for cmd in [b"VER", b'MLLIST "bench.kvo"', b'MLLIST "bench.kvo"', b'CONTV "bench.kvo" "big.html"',
                b'RETR "bench.kvo" "big.html"']:
        s.sendall(cmd + b"\n"); reply(f, cmd)
    s.sendall(b"QUIT\n"); f.readline(); s.close()
for _ in range(50): page()
n = 1000
t = time.perf_counter()
for _ in range(n): page()
print("%.3f" % ((time.perf_counter() - t) * 1000 / n))
PY
)

summary=$(printf '%s\n' "${results[@]}")
split=$(awk -v p="$page_ms" -v e="$empty_ms" -v d="$daemon_ms" 'BEGIN {
  printf "one page %.3f ms: front + page server frame %.3f ms, daemon session %.3f ms (timed alone), page server work %.3f ms",
         p, e, d, p - e - d}')
echo "$summary"
echo "$split"
mkdir -p "$root/build/bench"
stamp="$(date '+%Y-%m-%d %H:%M:%S') $(git -C "$root" rev-parse --short HEAD 2>/dev/null || echo '-')"
{ while IFS= read -r l; do echo "$stamp $l"; done <<<"$summary"; echo "$stamp $split"; } >> "$root/build/bench/docpage_wrk.log"
