# Shared by the load-test scripts (sourced): a temp folder removed at the
# end with the programs started into `pids`, and free loopback ports.
tmp=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$tmp"
}
trap cleanup EXIT

free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()'
}

# kivo, kivoserv and kivoweb from $bin on the kivo.conf in $KIVO_TMP; exits
# when they do not come up.
start_page_servers() {
  printf 'KivoPort :%s\n' "$(free_port)" >> "$tmp/kivo.conf"
  "$bin/kivo" >/dev/null 2>&1 & pids+=($!)
  "$bin/kivoserv" >/dev/null 2>&1 & pids+=($!)
  "$bin/kivoweb" >/dev/null 2>&1 & pids+=($!)
  for _ in $(seq 100); do
    [ -f "$tmp/kivo.pid" ] && [ -f "$tmp/kivoserv.pid" ] && [ -f "$tmp/kivoweb.pid" ] && break
    sleep 0.1
  done
  [ -f "$tmp/kivoweb.pid" ] || { echo "kivoweb did not start" >&2; exit 1; }
}

# The daemon on the library folder and kivo, kivoserv and kivoweb on free
# ports (daemon_port, web_port, serv_port); exits when they do not come up.
start_system_on() {  # library folder
  daemon_port=$(free_port)
  web_port=$(free_port)
  serv_port=$(free_port)
  printf 'WellKnownPort %s\nLibraryPath "%s"\nAnswerBroadcasts no\nLogLevel Error\n' \
    "$daemon_port" "$1" > "$tmp/vexadaemon.conf"
  printf 'HttpdPort :%s\nKivoservPort :%s\nVexaDaemon localhost:%s\n' \
    "$web_port" "$serv_port" "$daemon_port" > "$tmp/kivo.conf"
  export KIVO_TMP=$tmp
  "$bin/kivovexa" -d -c "$tmp/vexadaemon.conf" >/dev/null 2>&1 & pids+=($!)
  for _ in $(seq 300); do [ -f "$tmp/kivovexa.pid" ] && break; sleep 0.1; done
  [ -f "$tmp/kivovexa.pid" ] || { echo "kivovexa did not start" >&2; exit 1; }
  start_page_servers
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

# The pages of build/bench/pagecorpus in $tmp/pages packed as $tmp/bench.zim
# for the peer, with an icon of its own.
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

# kiwix-serve on $tmp/bench.zim on a free port (peer_port, peer_pid), as it
# ships but without the bar it would add to each page.
start_peer() {
  peer_port=$(free_port)
  kiwix-serve -n -i 127.0.0.1 -p "$peer_port" "$tmp/bench.zim" >/dev/null 2>&1 & pids+=($!)
  peer_pid=$!
  for _ in $(seq 100); do curl -sf -o /dev/null "http://127.0.0.1:$peer_port/" && break; sleep 0.1; done
}
