# Shared by the load-test scripts (sourced). bench_options takes the options
# every script has before its own arguments:
#   --bin DIR    the folder of the programs (else $KIVO_BIN, else build/bin);
#                the benchmark programs are in DIR/../bench
#   --ports N    the loopback ports to use: N, N+1, ... in turn (else
#                $KIVO_BENCH_PORTS, else ports the system finds free); one
#                of them in use stops the script
# and leaves the script's own arguments in `args`. A temp folder is removed
# at the end with the programs started into `pids`; a system's
# configuration is written whole before its first program starts.
tmp=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$tmp"
}
trap cleanup EXIT

bench_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bin=${KIVO_BIN:-$bench_root/build/bin}
bin_from=$([ -n "${KIVO_BIN:-}" ] && echo KIVO_BIN || echo "the build folder")
port_next=${KIVO_BENCH_PORTS:-}
ports_from=$([ -n "$port_next" ] && echo KIVO_BENCH_PORTS || echo "")
port_first=$port_next

bench_options() {  # the script's arguments
  args=()
  while [ $# -gt 0 ]; do
    case "$1" in
      --bin) bin=$2; bin_from=--bin; shift 2 ;;
      --bin=*) bin=${1#--bin=}; bin_from=--bin; shift ;;
      --ports) port_next=$2; ports_from=--ports; shift 2 ;;
      --ports=*) port_next=${1#--ports=}; ports_from=--ports; shift ;;
      *) args+=("$1"); shift ;;
    esac
  done
  if [ -n "$port_next" ] && ! [[ "$port_next" =~ ^[0-9]+$ && "$port_next" -ge 1024 && "$port_next" -le 65000 ]]; then
    echo "bad first port $port_next ($ports_from): 1024-65000" >&2
    exit 2
  fi
  port_first=$port_next
  bench_bin=$bin/../bench
}

# Exits unless every program named is there: names in $bin, or paths.
need_programs() {  # name-or-path...
  local p
  for p in "$@"; do
    [[ $p == */* ]] || p=$bin/$p
    [ -x "$p" ] || { echo "missing $p: build first" >&2; exit 1; }
  done
}

free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()'
}

port_in_use() {  # port
  ! python3 - "$1" <<'PY' 2>/dev/null
import socket, sys
for kind in (socket.SOCK_STREAM, socket.SOCK_DGRAM):
    s = socket.socket(socket.AF_INET, kind)
    # As the servers bind: a connection of an earlier run in TIME_WAIT does not hold the port.
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.bind(("127.0.0.1", int(sys.argv[1])))
    s.close()
PY
}

# The next port into the variable.
take_port() {  # variable
  local p
  if [ -n "$port_next" ]; then
    p=$port_next
    port_next=$((port_next + 1))
    if port_in_use "$p"; then
      echo "port $p ($ports_from) is in use" >&2
      exit 2
    fi
  else
    p=$(free_port)
  fi
  printf -v "$1" '%s' "$p"
}

# Where the programs and ports came from, for the output.
setup_text() {
  local ports="ports the system found free"
  [ -n "$port_first" ] && ports="ports $port_first-$((port_next - 1)) ($ports_from)"
  echo "programs from $(cd "$bin" && pwd) ($bin_from), $ports"
}

# The ports of a system (daemon_port, web_port, serv_port, view_port,
# hint_port) and its kivo.conf and vexadaemon.conf in $tmp, whole: every
# port line, the library path and the daemon's lines.
write_system_config() {  # library-path [daemon lines]
  take_port daemon_port
  take_port web_port
  take_port serv_port
  take_port view_port
  take_port hint_port
  printf 'WellKnownPort %s\nLibraryPath "%s"\n%b' "$daemon_port" "$1" "${2:-AnswerBroadcasts no\nLogLevel Error\n}" \
    > "$tmp/vexadaemon.conf"
  printf 'HttpdPort :%s\nKivoservPort :%s\nKivoPort :%s\nKivohintPort :%s\nVexaDaemon localhost:%s\n' \
    "$web_port" "$serv_port" "$view_port" "$hint_port" "$daemon_port" > "$tmp/kivo.conf"
  export KIVO_TMP=$tmp
}

wait_for_file() {  # path tenths-of-a-second what
  for _ in $(seq "$2"); do [ -f "$1" ] && return 0; sleep 0.1; done
  echo "$3 did not start" >&2
  exit 1
}

# The daemon on the configuration written; exits when it does not come up.
start_daemon() {
  "$bin/kivovexa" -d -c "$tmp/vexadaemon.conf" >/dev/null 2>&1 & pids+=($!)
  wait_for_file "$tmp/kivovexa.pid" 1200 kivovexa
}

# The page servers named (kivo, kivoserv, kivohint, kivoweb) on the
# configuration written; exits when one does not come up.
start_servers() {  # name...
  local name
  for name in "$@"; do "$bin/$name" >/dev/null 2>&1 & pids+=($!); done
  for name in "$@"; do wait_for_file "$tmp/$name.pid" 300 "$name"; done
}

# The daemon on the library folder, then kivo, kivoserv and kivoweb.
start_system_on() {  # library folder
  write_system_config "$1"
  start_daemon
  start_servers kivo kivoserv kivoweb
}

# One line of wrk's --latency output: the rate (in `unit` per second), the
# latency percentiles, and every error wrk counted (a page server that
# closes after a reply with its length costs none).
summarise() {  # label unit
  awk -v label="$1" -v unit="$2" '
    /^Requests\/sec:/ {rps = $2}
    $1 == "50%" {p50 = $2} $1 == "90%" {p90 = $2} $1 == "99%" {p99 = $2}
    /Latency/ && !lat {lat = $2}
    /Non-2xx/ {bad = bad " " $0}
    /Socket errors/ {gsub(",", ""); if ($4 + $6 + $8 + $10) bad = bad " connect " $4 " read " $6 " write " $8 " timeout " $10}
    END {printf "%s: %s %s/s; latency mean %s p50 %s p90 %s p99 %s%s\n", label, rps, unit, lat, p50, p90, p99,
         bad ? ";" bad : "; no errors"}'
}

# The lines of a run, then its date, load and setup, printed and appended
# to the script's log in the benchmark folder.
report() {  # log-name line...
  local log=$1
  shift
  local when="date $(date -u '+%Y-%m-%d %H:%M UTC'), load average $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) processors"
  printf '%s\n' "$@" "$when" "$(setup_text)"
  mkdir -p "$bench_bin"
  local stamp l
  stamp="$(date '+%Y-%m-%d %H:%M:%S') $(git -C "$bench_root" rev-parse --short HEAD 2>/dev/null || echo '-')"
  for l in "$@" "$when" "$(setup_text)"; do echo "$stamp $l"; done >> "$bench_bin/$log"
}

# Requests wrk's output counts; the processor time of processes.
done_requests() { awk '/requests in/ {print $1}'; }
# Processor time (user and system, clock ticks) the processes have used.
cpu_ticks() {  # pid...
  local sum=0 pid
  for pid in "$@"; do
    sum=$((sum + $(awk '{sub(/^.*\) /, ""); print $12 + $13}' "/proc/$pid/stat")))
  done
  echo $sum
}
# Microseconds of processor time per page: ticks, requests.
per_page() { awk -v t="$1" -v n="$2" -v hz="$(getconf CLK_TCK)" 'BEGIN {printf "%.0f", (n > 0 ? t * 1e6 / hz / n : 0)}'; }
# The peer's processor time a page over ours (above 1: ours spent less).
peer_over_ours() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", (a > 0 ? b / a : 0)}'; }

# The pages of the benchmark program pagecorpus in $tmp/pages, packed by
# kivomklib into $tmp/libraries/bench.kvo with the members named (lines
# "file NAME PATH" of its list, paths under $tmp).
page_library() {  # member-line...
  mkdir -p "$tmp/pages" "$tmp/libraries"
  "$bench_bin/pagecorpus" "$tmp/pages"
  printf '%s\n' "archive bench.kvo" "comment Benchmark [KVO-BEN 100 01/1]" "title Benchmark" "folder 1 Pages" "$@" \
    > "$tmp/bench.txt"
  "$bin/kivomklib" "$tmp/bench.txt" "$tmp/libraries" >/dev/null
}

# Installs the Debian packages a benchmark's peer needs when one is missing.
ensure_packages() {  # package...
  local missing=()
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  echo "Installing the peer: ${missing[*]}" >&2
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

# The pages of the benchmark program pagecorpus in $tmp/pages packed as
# $tmp/bench.zim for the peer, with an icon of its own.
pack_pages_as_zim() {
  python3 - "$tmp/pages/icon.png" <<'PY'
import struct, sys, zlib
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xffffffff)
rows = b"".join(b"\x00" + b"\x20\x60\xa0" * 48 for _ in range(48))
open(sys.argv[1], "wb").write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 48, 48, 8, 2, 0, 0, 0)) +
                              chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))
PY
  zimwriterfs -w page20.html -I icon.png -l eng -t Benchmark -d "Benchmark pages" -c KVO -p KVO -n bench -j \
    "$tmp/pages" "$tmp/bench.zim" >/dev/null
}

# kiwix-serve on $tmp/bench.zim (peer_port, peer_pid), as it ships but
# without the bar it would add to each page.
start_peer() {
  take_port peer_port
  kiwix-serve -n -i 127.0.0.1 -p "$peer_port" "$tmp/bench.zim" >/dev/null 2>&1 & pids+=($!)
  peer_pid=$!
  for _ in $(seq 100); do curl -sf -o /dev/null "http://127.0.0.1:$peer_port/" && break; sleep 0.1; done
}
