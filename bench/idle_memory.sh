#!/usr/bin/env bash
# Idle memory of the serving processes beside the peer, in one run: the
# daemon, kivo, kivoserv (its watching process and its workers), kivohint
# and kivoweb on a library of the generated pages, after one 20 KB page
# through kivoweb (so that every kivoserv worker that took a connection
# has its daemon session), against kiwix-serve on the same pages as a ZIM
# after the same page. Prints each process's proportional set size (PSS:
# pages shared between the workers and their parent count once in all) and
# resident size (RSS), the sums, and the ratio ours/peer.
#
#   bench/idle_memory.sh [--bin DIR] [--ports N]
#
# The programs come from build/bin and build/bench (or --bin, $KIVO_BIN; see
# bench/common.sh for the ports); build first. Installs kiwix-tools and
# zim-tools when they are missing. Figures are appended to idle_memory.log
# in the benchmark folder.
set -euo pipefail
source "$(dirname "$0")/common.sh"
bench_options "$@"
need_programs kivovexa kivo kivoserv kivohint kivoweb kivomklib "$bench_bin/pagecorpus"
ensure_packages kiwix-tools zim-tools

mkdir -p "$tmp/pages" "$tmp/libraries"
"$bench_bin/pagecorpus" "$tmp/pages"
printf 'archive bench.kvo\ncomment Benchmark [KVO-BEN 100 01/1]\ntitle Benchmark\nfolder 1 Pages\nfile page20.html pages/page20.html\n' \
  > "$tmp/bench.txt"
"$bin/kivomklib" "$tmp/bench.txt" "$tmp/libraries" >/dev/null
pack_pages_as_zim

write_system_config "$tmp/libraries"
start_daemon
start_servers kivo kivoserv kivohint kivoweb
start_peer

curl -sf -o /dev/null "http://127.0.0.1:$web_port/kivoserv?AC=LINK&DB=bench.kvo&FN=page20.html"
curl -sf -o /dev/null "http://127.0.0.1:$peer_port/bench/page20.html"
sleep 1

# "PSS RSS" of a process in kB.
pss_rss() { awk '/^Pss:/ {p = $2} /^Rss:/ {r = $2} END {print p + 0, r + 0}' "/proc/$1/smaps_rollup"; }
lines=()
ours_pss=0
ours_rss=0
add() {  # label pid
  read -r p r < <(pss_rss "$2")
  ours_pss=$((ours_pss + p))
  ours_rss=$((ours_rss + r))
  lines+=("$(awk -v l="$1" -v p="$p" -v r="$r" 'BEGIN {printf "%-18s PSS %6.1f MB  RSS %6.1f MB", l, p / 1024, r / 1024}')")
}
for name in kivovexa kivo kivoserv kivohint kivoweb; do add "$name" "$(cat "$tmp/$name.pid")"; done
for w in $(pgrep -P "$(cat "$tmp/kivoserv.pid")"); do add "  kivoserv worker" "$w"; done
read -r peer_pss peer_rss < <(pss_rss "$peer_pid")
lines+=("$(awk -v p="$ours_pss" -v r="$ours_rss" 'BEGIN {printf "ours together      PSS %6.1f MB  RSS %6.1f MB", p / 1024, r / 1024}')")
lines+=("$(awk -v p="$peer_pss" -v r="$peer_rss" 'BEGIN {printf "kiwix-serve        PSS %6.1f MB  RSS %6.1f MB", p / 1024, r / 1024}')")
lines+=("$(awk -v a="$ours_pss" -v b="$peer_pss" -v c="$ours_rss" -v d="$peer_rss" 'BEGIN {printf "ours/peer: PSS %.2fx, RSS %.2fx", a / b, c / d}')")
report idle_memory.log "${lines[@]}"
