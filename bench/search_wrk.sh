#!/usr/bin/env bash
# Full-text searches beside the peer, in one run: wrk asks kivoweb for
# AC=SEARCH&ST=FULLTEXT (kivoweb > kivoserv > kivovexa) on a generated
# library of 1500 pages with an index of about 100,000 distinct words, for a
# frequent word (in 520 pages, so a page of 500 hits) and a rare one (in 3
# pages), with Show Context off (SP=0) and on (SP=1); beside each, the same
# word from kiwix-serve's full-text search (kiwix-tools) on the same pages
# packed as a ZIM with its index (zimwriterfs of zim-tools). One connection,
# as one user searches. Prints each rate beside the peer's with the ratio
# ours/peer, the latency percentiles, and where the time goes: the VXSRCH
# passes alone (sent straight to the daemon), the context lines (SP=1 less
# SP=0) and the rest (kivoweb, kivoserv's page writing). Goal: the 500-hit
# page in under 300 ms median with context off.
#
#   bench/search_wrk.sh [--bin DIR] [--ports N] [duration]      (default 10s)
#
# The programs come from build/bin (or --bin, $KIVO_BIN; see bench/common.sh
# for the ports); build first. Installs kiwix-tools and zim-tools when they
# are missing. Figures are appended to search_wrk.log in the benchmark
# folder.
set -euo pipefail
source "$(dirname "$0")/common.sh"
bench_options "$@"
duration=${args[0]:-10s}
need_programs kivovexa kivo kivoserv kivoweb kivomklib kivomkvxix vezcli
ensure_packages wrk kiwix-tools zim-tools

# The library: pages of words drawn from a fixed list (the same index every
# run), "turbine" in 500 of them and "zeolite" in 3.
mkdir -p "$tmp/libraries" "$tmp/pages"
python3 - "$tmp" <<'PY'
import random, sys
tmp = sys.argv[1]
rng = random.Random(11)
letters = "abcdefghijklmnopqrstuvwxyz"
words = sorted({"".join(rng.choice(letters) for _ in range(rng.randint(5, 11))) for _ in range(110000)})
rng.shuffle(words)
lines = ["archive searchbench.kvo", "comment Search benchmark [1553-KVX 100 03/1]", "title Search benchmark",
         "folder 1 Pages"]
for i in range(1500):
    # Each page brings its own share of the list, so that all of it is indexed.
    own = words[i * 70:(i + 1) * 70]
    body = own + [rng.choice(words) for _ in range(250)]
    if i % 3 == 0:
        body.insert(rng.randint(0, len(body)), "turbine")
    if i in (100, 700, 1300):
        body.insert(rng.randint(0, len(body)), "zeolite")
    text = " ".join(body)
    open("%s/pages/p%d.html" % (tmp, i), "w").write(
        "<html><head><title>Page %d %s</title></head><body><p>%s</p></body></html>\n" % (i, body[0], text))
    lines.append("file p%d.html pages/p%d.html | TITLE: \"Page %d %s\"" % (i, i, i, body[0]))
open(tmp + "/searchbench.txt", "w").write("\n".join(lines) + "\n")
PY
"$bin/kivomklib" "$tmp/searchbench.txt" "$tmp/libraries" >/dev/null
"$bin/kivomkvxix" "$tmp/libraries/searchbench.kvo" >/dev/null
zimwriterfs -w p0.html -I p0.html -l eng -t Search -d "Search benchmark" -c KVO -p KVO -n searchbench \
  "$tmp/pages" "$tmp/bench.zim" >/dev/null

start_system_on "$tmp/libraries"
take_port peer_port
kiwix-serve -n -i 127.0.0.1 -p "$peer_port" "$tmp/bench.zim" >/dev/null 2>&1 & pids+=($!)
ours() {  # word context
  echo "http://127.0.0.1:$web_port/kivoserv?AC=SEARCH&ST=FULLTEXT&DB=searchbench.kvo&PA=$1&SP=$2&MT=1&OD=0&BA=TITLE"
}
peer() { echo "http://127.0.0.1:$peer_port/search?content=bench&pattern=$1&pageLength=500"; }

# Both answer with their hits before anything is measured (the peer opens
# its index at the first search).
for _ in $(seq 300); do curl -sf "$(peer turbine)" | grep -qi "p[0-9]*.html" && break; sleep 0.1; done
for word in turbine zeolite; do
  curl -sf "$(ours $word 0)" > "$tmp/ours.html" || true
  grep -q "documents matching" "$tmp/ours.html" || { echo "kivoweb found no $word:" >&2; head -c 2000 "$tmp/ours.html" | sed "s/<[^>]*>//g" >&2; exit 1; }
  curl -sf "$(peer $word)" | grep -qi "p[0-9]*.html" || { echo "kiwix-serve found no $word" >&2; exit 1; }
done
hits=$(curl -sf "$(ours turbine 0)" | grep -o 'FN=p[0-9]*\.html' | sort -u | wc -l)

# The VXSRCH passes alone: one fulltext and one title search straight to the
# daemon, timed over 50 calls less as many VER calls (the client's start);
# on a busy machine the difference can vanish in the noise ("< 1").
ms_per_call() {  # command args...
  local start end
  start=$(date +%s%N)
  for _ in $(seq 50); do "$bin/vezcli" "127.0.0.1:$daemon_port" "$@" >/dev/null; done
  end=$(date +%s%N)
  echo $((end - start))
}
pass_ms() {  # command args... -> ms per call beyond a VER call
  awk -v a="$(ms_per_call "$@")" -v b="$(ms_per_call VER)" \
    'BEGIN {d = (a - b) / 50 / 1e6; if (d < 1) print "< 1"; else printf "%.1f", d}'
}
vx_full=$(pass_ms VXSRCH turbine searchbench.kvo fulltext.vxx 500)
vx_title=$(pass_ms VXSRCH '*turbine*' searchbench.kvo title.vxx 500)

rate() { awk '/^Requests\/sec:/ {print $2}'; }
p50ms() {  # wrk output -> median latency in ms
  awk '$1 == "50%" {v = $2; if (v ~ /us$/) {sub("us", "", v); v /= 1000} else if (v ~ /ms$/) sub("ms", "", v);
                    else if (v ~ /s$/) {sub("s", "", v); v *= 1000}; printf "%.1f", v}'
}
lines=("hits of the frequent word on one page: $hits")
declare -A median
for word in turbine zeolite; do
  kind=$([ $word = turbine ] && echo "frequent word" || echo "rare word")
  b=$(wrk -t1 -c1 -d"$duration" --latency "$(peer $word)")
  for sp in 0 1; do
    a=$(wrk -t1 -c1 -d"$duration" --latency "$(ours $word $sp)")
    median[$word$sp]=$(p50ms <<<"$a")
    ratio=$(awk -v a="$(rate <<<"$a")" -v b="$(rate <<<"$b")" 'BEGIN {printf "%.2f", (b > 0 ? a / b : 0)}')
    lines+=("$kind, Show Context $([ $sp = 1 ] && echo on || echo off): ours/peer ${ratio}x")
    lines+=("  $(summarise "kivoweb" pages <<<"$a")")
    lines+=("  $(summarise "kiwix-serve" pages <<<"$b")")
  done
done
for word in turbine zeolite; do
  context=$(awk -v a="${median[${word}1]}" -v b="${median[${word}0]}" 'BEGIN {printf "%.1f", a - b}')
  lines+=("where the time goes ($word, medians): VXSRCH fulltext pass ${vx_full} ms and title pass ${vx_title} ms of the six passes; context lines (SRCH per hit) $context ms; the page ${median[${word}0]} ms without context")
done
lines+=("goal: the 500-hit page under 300 ms median with context off: $(awk -v m="${median[turbine0]}" \
'BEGIN {print (m < 300 ? "met" : "missed")}') (${median[turbine0]} ms)")

report search_wrk.log "${lines[@]}"
