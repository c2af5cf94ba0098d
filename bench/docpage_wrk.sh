#!/usr/bin/env bash
# Document pages beside the peer, in one run: wrk fetches a page of 20 KB and
# one of 200 KB of the generated corpus (the benchmark program pagecorpus)
# through kivoweb (kivoweb > kivoserv > kivovexa, AC=LINK) and the same pages
# packed as a ZIM (zimwriterfs of zim-tools) from kiwix-serve (kiwix-tools),
# with 1, 8, 64 and 256 connections. Every request goes on a new connection
# ("Connection: close"; both servers close after each reply anyway). Prints
# each rate beside the peer's with the ratio ours/peer, and every error wrk
# counted for either server. On a busy machine the rates follow the load, so
# each line also gives the processor time a page cost the serving processes
# (kivoweb, kivoserv and kivovexa together, against kiwix-serve), with the
# ratio peer/ours (above 1: ours spent less). For the 20 KB page two more
# lines: what a member of 20 KB of binary bytes costs ours (the same three
# processes and exchanges, but no page pass), and the relay floor: three
# processes of a minimal C relay (relayfloor: browser > front > middle >
# leaf over kept loopback connections, the leaf answering 20 KB from
# memory), the least a page that crosses three processes can cost here,
# with the page and the member against it and the page's cost over the
# member's (the page pass); then the same relay with one request at a time
# a connection, the shape of ours (the daemon's session takes one command
# at a time and a page server waits for its reply), with the page and the
# member against it and what that shape costs over the pipelined floor.
#
#   bench/docpage_wrk.sh [--bin DIR] [--ports N] [duration]      (default 10s)
#
# The programs come from build/bin and build/bench (or --bin, $KIVO_BIN; see
# bench/common.sh for the ports); build first. Installs kiwix-tools and
# zim-tools when they are missing. Figures are appended to docpage_wrk.log
# in the benchmark folder.
set -euo pipefail
source "$(dirname "$0")/common.sh"
bench_options "$@"
duration=${args[0]:-10s}
need_programs kivovexa kivo kivoserv kivoweb kivomklib "$bench_bin/pagecorpus" "$bench_bin/relayfloor"
ensure_packages wrk kiwix-tools zim-tools

# The pages, as a library of ours and as a ZIM.
mkdir -p "$tmp/members"
python3 -c 'import random, sys; random.seed(20); sys.stdout.buffer.write(random.randbytes(20480))' \
  > "$tmp/members/member20.bin"
page_library "file page20.html pages/page20.html" "file page200.html pages/page200.html" \
  "file member20.bin members/member20.bin"
pack_pages_as_zim

start_system_on "$tmp/libraries"
start_peer
# The relay floor, leaf first: each role connects to the next at its start.
# Its second form carries one request at a time a connection, as ours do:
# the front keeps as many links to the middle as kivoserv runs workers
# (the children of its pid file's process; none when that one serves), the
# middle runs as many workers, each with its own connection to the leaf,
# and the leaf answers each connection from a thread of its own, as the
# daemon answers each session.
kivoserv_workers=$(pgrep -P "$(cat "$tmp/kivoserv.pid")" || true)
workers=$(wc -w <<<"$kivoserv_workers")
[ "$workers" -gt 0 ] || workers=1
start_floor() {  # url-variable pids-variable [leaf-extra middle-extra front-extra]
  local leaf_port middle_port front_port role port started=""
  take_port leaf_port
  take_port middle_port
  take_port front_port
  for role in "leaf $leaf_port 20480 ${3:-}" "middle $middle_port $leaf_port ${4:-}" "front $front_port $middle_port ${5:-}"; do
    # shellcheck disable=SC2086
    "$bench_bin/relayfloor" $role >/dev/null 2>&1 & pids+=($!)
    started+=" $!"
    port=$(cut -d' ' -f2 <<<"$role")
    for _ in $(seq 100); do (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break; sleep 0.1; done
  done
  # The middle's workers are the children of its process.
  for pid in $started; do started+=" $(pgrep -P "$pid" | tr '\n' ' ' || true)"; done
  printf -v "$1" '%s' "http://127.0.0.1:$front_port/page20.html"
  printf -v "$2" '%s' "$started"
}
start_floor floor floor_pids
start_floor shaped shaped_pids threads "$workers" "$workers"
ours_pids="$(cat "$tmp/kivovexa.pid" "$tmp/kivoserv.pid" "$tmp/kivoweb.pid") $kivoserv_workers"

ours() { echo "http://127.0.0.1:$web_port/kivoserv?AC=LINK&DB=bench.kvo&FN=$1"; }
peer() { echo "http://127.0.0.1:$peer_port/bench/$1"; }
for page in page20.html page200.html; do
  for url in "$(ours $page)" "$(peer $page)"; do
    got=$(curl -sf "$url" | wc -c)
    if [ "$got" -lt "$(stat -c %s "$tmp/pages/$page")" ]; then
      echo "$url gave $got bytes, less than the page" >&2
      exit 1
    fi
  done
done

for url in "$floor" "$shaped"; do
  [ "$(curl -sf "$url" | wc -c)" -eq 20480 ] || { echo "the relay floor at $url gave no 20 KB page" >&2; exit 1; }
done
curl -sf "$(ours member20.bin)" | cmp -s - "$tmp/members/member20.bin" || {
  echo "$(ours member20.bin) did not give the member" >&2
  exit 1
}

rate() { awk '/^Requests\/sec:/ {print $2}'; }
lines=()
for page in page20.html page200.html; do
  size=$([ $page = page20.html ] && echo "20 KB" || echo "200 KB")
  for c in 1 8 64 256; do
    threads=$((c < 2 ? 1 : 2))
    # The two servers take turns, so a change in the machine's load falls on both.
    t0=$(cpu_ticks $ours_pids)
    a=$(wrk -t$threads -c$c -d"$duration" --latency -H "Connection: close" "$(ours $page)")
    t1=$(cpu_ticks $ours_pids)
    p0=$(cpu_ticks $peer_pid)
    b=$(wrk -t$threads -c$c -d"$duration" --latency -H "Connection: close" "$(peer $page)")
    p1=$(cpu_ticks $peer_pid)
    ratio=$(awk -v a="$(rate <<<"$a")" -v b="$(rate <<<"$b")" 'BEGIN {printf "%.2f", (b > 0 ? a / b : 0)}')
    cpu_ours=$(per_page $((t1 - t0)) "$(done_requests <<<"$a")")
    cpu_peer=$(per_page $((p1 - p0)) "$(done_requests <<<"$b")")
    cpu_ratio=$(peer_over_ours "$cpu_ours" "$cpu_peer")
    lines+=("$size page, $c connection(s): ours/peer ${ratio}x; processor time a page ${cpu_ours} us against ${cpu_peer} us, peer/ours ${cpu_ratio}x")
    lines+=("  $(summarise "kivoweb" pages <<<"$a")")
    lines+=("  $(summarise "kiwix-serve" pages <<<"$b")")
    if [ $page = page20.html ]; then
      t0=$(cpu_ticks $ours_pids)
      m=$(wrk -t$threads -c$c -d"$duration" --latency -H "Connection: close" "$(ours member20.bin)")
      t1=$(cpu_ticks $ours_pids)
      cpu_member=$(per_page $((t1 - t0)) "$(done_requests <<<"$m")")
      lines+=("  20 KB binary member (no page pass): processor time a page ${cpu_member} us against the peer's page ${cpu_peer} us, peer/ours $(peer_over_ours "$cpu_member" "$cpu_peer")x")
      lines+=("    $(summarise "kivoweb" members <<<"$m")")
      t0=$(cpu_ticks $floor_pids)
      f=$(wrk -t$threads -c$c -d"$duration" --latency -H "Connection: close" "$floor")
      t1=$(cpu_ticks $floor_pids)
      cpu_floor=$(per_page $((t1 - t0)) "$(done_requests <<<"$f")")
      lines+=("  relay floor, 20 KB from memory through three processes: processor time a page ${cpu_floor} us; ours/floor $(peer_over_ours "$cpu_floor" "$cpu_ours")x, member/floor $(peer_over_ours "$cpu_floor" "$cpu_member")x, peer/floor $(peer_over_ours "$cpu_floor" "$cpu_peer")x; page over member $((cpu_ours - cpu_member)) us")
      lines+=("    $(summarise "relay floor" pages <<<"$f")")
      t0=$(cpu_ticks $shaped_pids)
      f=$(wrk -t$threads -c$c -d"$duration" --latency -H "Connection: close" "$shaped")
      t1=$(cpu_ticks $shaped_pids)
      cpu_shaped=$(per_page $((t1 - t0)) "$(done_requests <<<"$f")")
      lines+=("  relay floor, one request at a time a connection ($workers links, $workers middle workers, a leaf thread a connection): processor time a page ${cpu_shaped} us; ours/floor $(peer_over_ours "$cpu_shaped" "$cpu_ours")x, member/floor $(peer_over_ours "$cpu_shaped" "$cpu_member")x, floor/pipelined floor $(peer_over_ours "$cpu_floor" "$cpu_shaped")x")
      lines+=("    $(summarise "relay floor, one at a time" pages <<<"$f")")
    fi
  done
done

report docpage_wrk.log "${lines[@]}"
