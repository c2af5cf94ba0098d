#!/usr/bin/env bash
# Two builds of ours side by side with the peer, in one run: what a change
# did to the document page's rate. Both systems serve the 20 KB page of the
# generated corpus (the benchmark program pagecorpus) through kivoweb
# (kivoweb > kivoserv > kivovexa, AC=LINK), kiwix-serve the same page from a
# ZIM, each request on a new connection, as bench/docpage_wrk.sh measures.
# For 1 and 8 connections the three take turns round after round (ours of
# this build, the peer, ours of the other build, the peer), so a change in
# the machine's load falls on all; each of ours is divided by the peer's
# rate measured next to it. Prints each round's ratios and their medians,
# the median of this build's ratio over the other's (1.00: the same), and
# of the processor time a page the serving processes spent, this build's
# over the other's (kivoweb, kivoserv with its workers and the daemon; on a
# busy machine the rates follow the load, the processor time less so).
#
#   bench/docpage_builds.sh [--bin DIR] [--ports N] --other DIR [duration] [rounds]
#
# --other is the bin folder of the other build (its bench folder beside it
# is not needed). Default 5s a measurement, 5 rounds. Figures are appended
# to docpage_builds.log in the benchmark folder.
set -euo pipefail
source "$(dirname "$0")/common.sh"
other=""
rest=()
while [ $# -gt 0 ]; do
  case "$1" in
    --other) other=$2; shift 2 ;;
    --other=*) other=${1#--other=}; shift ;;
    *) rest+=("$1"); shift ;;
  esac
done
bench_options "${rest[@]}"
[ -n "$other" ] || { echo "--other DIR: the bin folder of the build to compare with" >&2; exit 2; }
duration=${args[0]:-5s}
rounds=${args[1]:-5}
need_programs kivovexa kivo kivoserv kivoweb kivomklib "$bench_bin/pagecorpus"
for p in kivovexa kivo kivoserv kivoweb; do need_programs "$other/$p"; done
ensure_packages wrk kiwix-tools zim-tools

top=$tmp
page_library "file page20.html pages/page20.html"
pack_pages_as_zim
start_peer

# Each system in a folder of its own (its configuration, pid files, logs).
this_bin=$bin
start_build() {  # name bin-folder
  tmp=$top/$1
  mkdir -p "$tmp"
  bin=$2
  start_system_on "$top/libraries"
  printf -v "url_$1" '%s' "http://127.0.0.1:$web_port/kivoserv?AC=LINK&DB=bench.kvo&FN=page20.html"
  # The serving processes: kivoweb, kivoserv and its workers, the daemon.
  printf -v "pids_$1" '%s' "$(cat "$tmp/kivovexa.pid" "$tmp/kivoserv.pid" "$tmp/kivoweb.pid") $(pgrep -P "$(cat "$tmp/kivoserv.pid")" | tr '\n' ' ' || true)"
}
start_build this "$this_bin"
start_build other "$other"
tmp=$top
bin=$this_bin
peer_url="http://127.0.0.1:$peer_port/bench/page20.html"
for url in "$url_this" "$url_other" "$peer_url"; do
  [ "$(curl -sf "$url" | wc -c)" -ge 20480 ] || { echo "$url gave no 20 KB page" >&2; exit 1; }
done

# The rate and the processor time a page of the serving processes.
measure() {  # url connections pid...
  local url=$1 c=$2 out t0 t1
  shift 2
  t0=$(cpu_ticks "$@")
  out=$(wrk -t$((c < 2 ? 1 : 2)) -c"$c" -d"$duration" -H "Connection: close" "$url")
  t1=$(cpu_ticks "$@")
  echo "$(awk '/^Requests\/sec:/ {print $2}' <<<"$out") $(per_page $((t1 - t0)) "$(done_requests <<<"$out")")"
}
median() { tr ' ' '\n' | grep . | sort -g | awk '{v[NR] = $1} END {print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2)}'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.3f", (b > 0 ? a / b : 0)}'; }

lines=()
for c in 1 8; do
  these="" others="" changes="" cpu_changes=""
  for r in $(seq "$rounds"); do
    # shellcheck disable=SC2086
    read -r a ca < <(measure "$url_this" "$c" $pids_this)
    read -r p1 cp1 < <(measure "$peer_url" "$c" "$peer_pid")
    # shellcheck disable=SC2086
    read -r b cb < <(measure "$url_other" "$c" $pids_other)
    read -r p2 cp2 < <(measure "$peer_url" "$c" "$peer_pid")
    ra=$(ratio "$a" "$p1")
    rb=$(ratio "$b" "$p2")
    these+=" $ra" others+=" $rb" changes+=" $(ratio "$ra" "$rb")" cpu_changes+=" $(ratio "$ca" "$cb")"
    lines+=("  $c connection(s), round $r: this build $a pages/s ($ca us a page), peer $p1 ($cp1 us), ${ra}x; other build $b ($cb us), peer $p2 ($cp2 us), ${rb}x")
  done
  lines+=("20 KB page, $c connection(s): rate over the peer's, medians: this build $(median <<<"$these")x, other build $(median <<<"$others")x, this/other $(median <<<"$changes")x; processor time a page this/other $(median <<<"$cpu_changes")x")
done
lines+=("this build $(cd "$this_bin" && pwd), other build $(cd "$other" && pwd)")
report docpage_builds.log "${lines[@]}"
