#!/usr/bin/env bash
# Load test of the search field's suggestions: wrk against kivoweb for
# /kivohint?AC=GETSS on a generated library of 2000 pages and about 30,000
# distinct words, which kivohint asks the real daemon for. Beside it, the
# same prefix as one VXSRCHSGS line straight to the daemon (the floor) and
# kivoserv's AC=EMPTY through kivoweb (the front and frame share). Goal:
# p99 under 20 ms with one connection.
#
#   bench/suggest_wrk.sh [--bin DIR] [--ports N] [duration]      (default 10s)
#
# The programs come from build/bin (or --bin, $KIVO_BIN; see bench/common.sh
# for the ports); build first. Figures are appended to suggest_wrk.log in
# the benchmark folder.
set -euo pipefail
source "$(dirname "$0")/common.sh"
bench_options "$@"
duration=${args[0]:-10s}
need_programs kivovexa kivo kivoserv kivohint kivoweb kivomklib kivomkvxix
command -v wrk >/dev/null || { echo "wrk is not installed (Debian package wrk)" >&2; exit 1; }

# The library: pages of words drawn from a fixed list, so every run gets
# the same index.
mkdir -p "$tmp/libraries" "$tmp/pages"
python3 - "$tmp" <<'PY'
import random, sys
tmp = sys.argv[1]
rng = random.Random(7)
letters = "abcdefghijklmnopqrstuvwxyz"
words = sorted({"".join(rng.choice(letters) for _ in range(rng.randint(4, 10))) for _ in range(30000)})
lines = ["archive sugg.kvo", "comment Suggestion benchmark [1553-KVX 100 02/1]", "title Suggestions", "folder 1 Pages"]
for i in range(2000):
    body = " ".join(rng.choice(words) for _ in range(200))
    open("%s/pages/p%d.html" % (tmp, i), "w").write(
        "<html><head><title>Page %d</title></head><body><p>%s</p></body></html>\n" % (i, body))
    lines.append("file p%d.html pages/p%d.html" % (i, i))
open(tmp + "/sugg.txt", "w").write("\n".join(lines) + "\n")
PY
"$bin/kivomklib" "$tmp/sugg.txt" "$tmp/libraries" >/dev/null
"$bin/kivomkvxix" "$tmp/libraries/sugg.kvo" >/dev/null

write_system_config "$tmp/libraries"
start_daemon
start_servers kivo kivoserv kivohint kivoweb

query="http://127.0.0.1:$web_port/kivohint?id=sugg.kvo&AC=GETSS&PA=ab&CT=10&FN=fulltext.vxx"
answer=$(curl -s "$query")
case "$answer" in
  ""|*"<title>"*) echo "no suggestions came through: $answer" >&2; exit 1 ;;
esac


results=()
for c in 1 8; do
  results+=("$(wrk -t1 -c"$c" -d"$duration" --latency "$query" | summarise "GETSS through kivoweb, $c connection(s)" requests)")
done
results+=("$(wrk -t1 -c1 -d"$duration" --latency "http://127.0.0.1:$web_port/kivoserv?AC=EMPTY" |
             summarise "kivoserv AC=EMPTY through kivoweb, 1 connection" requests)")

# The daemon alone: a session per suggestion, as kivohint opens one.
daemon_ms=$(python3 - "$daemon_port" <<'PY'
import socket, sys, time
port = int(sys.argv[1])
def one():
    s = socket.create_connection(("127.0.0.1", port)); s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    f = s.makefile("rb"); f.readline()
    s.sendall(b'VXSRCHSGS ab "sugg.kvo" fulltext.vxx 10\n')
    while True:
        line = f.readline()
        if not line or line.startswith(b"200") or line[:1] in b"45": break
    s.sendall(b"QUIT\n"); f.readline(); s.close()
for _ in range(50): one()
times = []
for _ in range(1000):
    t = time.perf_counter(); one(); times.append((time.perf_counter() - t) * 1000)
times.sort()
print("daemon alone (session + VXSRCHSGS + QUIT): p50 %.3f ms p99 %.3f ms" % (times[500], times[989]))
PY
)
results+=("$daemon_ms")

report suggest_wrk.log "${results[@]}"
