#!/usr/bin/env bash
# The library main page at scale, beside a peer, in one run: a daemon serves
# 5,000 generated libraries in 50 folders; wrk fetches the main page
# (MAINPAGE: kivoweb > kivo > kivovexa) and, as the peer, the same bytes as a
# static file from nginx; then headless Chromium loads the main page until
# the tree is drawn, and, as the peer, a static page that holds all 5,000
# libraries as one plain table. Prints the latencies (median and p99) and
# the load-to-drawn times beside the peer's with the ratio ours/peer. Goals:
# the page in under 100 ms, the tree drawn in under 1 s.
#
#   bench/libtree_bench.sh [--bin DIR] [--ports N] [duration] [loads]     (defaults: 10s 5)
#
# The programs come from build/bin and build/bench (or --bin, $KIVO_BIN; see
# bench/common.sh for the ports); build first. Installs wrk and nginx when
# they are missing. Figures are appended to libtree_bench.log in the
# benchmark folder.
set -euo pipefail
source "$(dirname "$0")/common.sh"
bench_options "$@"
duration=${args[0]:-10s}
loads=${args[1]:-5}
chromium=${CHROMIUM:-/usr/bin/chromium}
need_programs kivovexa kivo kivoserv kivoweb "$bench_bin/libtree_draw" "$chromium"
ensure_packages wrk nginx-light

# 5,000 small libraries, 100 in each of 50 folders, and the structure file.
python3 - "$tmp/libraries" "$tmp/www/table.html" <<'PY'
import os, sys, zipfile
root, table = sys.argv[1], sys.argv[2]
os.makedirs(os.path.dirname(table), exist_ok=True)
rows = []
with open(os.path.join(os.path.dirname(root), "structure.txt"), "w") as s:
    s.write("Name: Bench\nLabel: Bench\nLevel: 0\nPath: %s\nIndexFile: -\n\n" % root)
    for f in range(50):
        folder = os.path.join(root, "f%02d" % f)
        os.makedirs(folder)
        s.write("Name: Folder%02d\nLabel: Folder%02d\nLevel: 1\nPath: %s\nIndexFile: -\n\n" % (f, f, folder))
        for i in range(100):
            n = f * 100 + i
            title = "Generated library %04d of folder %02d" % (n, f)
            identity = "KVO %03d %02d R1A" % (f, i)
            with zipfile.ZipFile(os.path.join(folder, "lib%04d.kvo" % n), "w") as z:
                z.comment = ("%s [%s]" % (title, identity)).encode()
                z.writestr("index.html", "<html><body>%s</body></html>\n" % title)
            rows.append("<tr><td>%s</td><td>%s</td><td>2024-01-01</td><td>0.1 MB</td></tr>" % (title, identity))
with open(table, "w") as t:
    t.write("<!DOCTYPE html><html><head><title>Libraries</title></head><body><table>\n%s\n</table>"
            "<p id=\"done\">end</p></body></html>\n" % "\n".join(rows))
PY

write_system_config "$tmp/structure.txt" 'AnswerBroadcasts no\n'
start_daemon
start_servers kivo kivoserv kivoweb

ours="http://127.0.0.1:$web_port/kivo"
curl -sf -H 'Cookie: KIVO_LTA=1' -o "$tmp/www/kivo.html" "$ours"
libraries=$(grep -c 'cL(' "$tmp/www/kivo.html" || true)
[ "$libraries" -ge 5000 ] || { echo "the main page lists $libraries libraries, not 5000" >&2; exit 1; }

# The peer: nginx with the page as a file (its workers read as another user).
chmod o+rx "$tmp" "$tmp/www"
chmod o+r "$tmp/www"/*
take_port peer_port
cat > "$tmp/nginx.conf" <<CONF
daemon off;
worker_processes 1;
pid $tmp/nginx.pid;
error_log $tmp/nginx.err;
events { worker_connections 64; }
http {
  access_log off;
  types { text/html html; }
  server { listen 127.0.0.1:$peer_port; root $tmp/www; }
}
CONF
nginx -c "$tmp/nginx.conf" -p "$tmp" >/dev/null 2>&1 & pids+=($!)
peer="http://127.0.0.1:$peer_port"
for _ in $(seq 100); do curl -sf -o /dev/null "$peer/kivo.html" && break; sleep 0.1; done

page_ms() {  # wrk output -> p50 and p99 in ms
  awk '$1 == "50%" || $1 == "99%" {
         v = $2; u = v; gsub(/[0-9.]/, "", u); sub(/[a-z]+$/, "", v);
         ms = u == "us" ? v / 1000 : u == "s" ? v * 1000 : v; printf "%s %.2f\n", $1, ms }'
}
run_wrk() { wrk -t1 -c1 -d"$duration" --latency -H 'Cookie: KIVO_LTA=1' "$1"; }
our_out=$(run_wrk "$ours")
peer_out=$(run_wrk "$peer/kivo.html")
our_line=$(summarise "MAINPAGE of 5,000 libraries through kivoweb" requests <<<"$our_out")
peer_line=$(summarise "the same page from nginx" requests <<<"$peer_out")
our_ms=$(page_ms <<<"$our_out")
peer_ms=$(page_ms <<<"$peer_out")
our50=$(awk '$1 == "50%" {print $2}' <<<"$our_ms"); our99=$(awk '$1 == "99%" {print $2}' <<<"$our_ms")
peer50=$(awk '$1 == "50%" {print $2}' <<<"$peer_ms"); peer99=$(awk '$1 == "99%" {print $2}' <<<"$peer_ms")

condition="window.lib_main && lib_main.document.getElementById('treetable')"
our_draw=$("$bench_bin/libtree_draw" "$chromium" "$ours" "$condition" "$loads")
peer_draw=$("$bench_bin/libtree_draw" "$chromium" "$peer/table.html" "document.getElementById('done')" "$loads")
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.1f", (b > 0 ? a / b : 0) }'; }
our_draw_ms=$(awk '{print $2}' <<<"$our_draw")
peer_draw_ms=$(awk '{print $2}' <<<"$peer_draw")

report libtree_bench.log "$our_line" "$peer_line" \
  "page latency ms: ours p50 $our50 p99 $our99, peer p50 $peer50 p99 $peer99; ratio ours/peer p50 $(ratio "$our50" "$peer50") p99 $(ratio "$our99" "$peer99") (goal: under 100 ms)" \
  "tree drawn in Chromium: $our_draw; peer (all libraries as one static table): $peer_draw; ratio ours/peer $(ratio "$our_draw_ms" "$peer_draw_ms") (goal: under 1000 ms)"
