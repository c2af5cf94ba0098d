#!/usr/bin/env bash
# Memory of the kivoserv workers for big members and slow clients, through
# kivoweb, with the resident size (RSS) of every worker read from /proc
# every 20 ms:
#   1. a 256 MiB member (stored, no compression) fetched whole: the highest
#      RSS of any worker during the transfer, and of each worker a second
#      after it; the bytes are compared with the archive's;
#   1b. a page of 15.7 MiB (under the page pass's cap of 16 MiB) through the
#      pass: the same figures;
#   2. a 1 GiB member deflated to about 1 MB in the archive, as .bin (three
#      clients at once, sent as it is) and as an .htm page: what each client
#      got, and the highest worker RSS meanwhile;
#   3. 64 clients that ask for a 20 MiB member and never read: the growth of
#      all workers together while they wait, the time of a small page
#      meanwhile, and each worker's RSS after the clients left.
#
#   bench/member_memory.sh [--bin DIR] [--ports N]
#
# Needs about 1.6 GB free in the temp folder. The programs come from
# build/bin (or --bin, $KIVO_BIN; see bench/common.sh for the ports); build
# first. Figures are appended to member_memory.log in the benchmark folder.
set -euo pipefail
source "$(dirname "$0")/common.sh"
bench_options "$@"
need_programs kivovexa kivo kivoserv kivoweb kivomklib

mkdir -p "$tmp/src" "$tmp/libraries"
head -c $((256 << 20)) /dev/urandom > "$tmp/src/big.bin"
head -c $((20 << 20)) /dev/urandom > "$tmp/src/slow.bin"
head -c $((1 << 30)) /dev/zero > "$tmp/src/bomb.bin"
printf '<html><body><p>ABC small page</p></body></html>\n' > "$tmp/src/small.html"
python3 -c 'import sys
body = "".join("<p>%d KVO paragraph of a long page</p>\n" % n for n in range(385000))
sys.stdout.write("<html><body>\n" + body + "</body></html>\n")' > "$tmp/src/long.html"
printf '%s\n' 'archive memory.kvo' 'comment Member memory [KVO-BEN 200 01/1]' 'title Member memory' 'folder 1 Data' \
  'file big.bin src/big.bin stored' 'file slow.bin src/slow.bin stored' 'file bomb.bin src/bomb.bin' \
  'file bomb.htm src/bomb.bin' 'file small.html src/small.html' 'file long.html src/long.html' > "$tmp/memory.txt"
"$bin/kivomklib" "$tmp/memory.txt" "$tmp/libraries" >/dev/null
rm -f "$tmp/src/bomb.bin"

start_system_on "$tmp/libraries"
base="http://127.0.0.1:$web_port/kivoserv?AC=IMAGE&DB=memory.kvo&FN="
# Every worker takes a connection and its daemon session first.
for _ in $(seq 16); do curl -sf -o /dev/null "${base}small.html"; done
sleep 1

mapfile -t lines < <(python3 - "$(cat "$tmp/kivoserv.pid")" "$web_port" "$tmp" <<'PY'
import hashlib, os, socket, subprocess, sys, threading, time

parent, port, tmp = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
url = f"http://127.0.0.1:{port}/kivoserv?AC=IMAGE&DB=memory.kvo&FN="

def workers():
    with open(f"/proc/{parent}/task/{parent}/children") as f:
        return [int(p) for p in f.read().split()]

def rss(pid):
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1]) / 1024
    except OSError:
        pass
    return 0.0

class Sampler:
    """The highest RSS of each worker, and of all together, while it runs."""
    def __init__(self):
        self.peak, self.total, self.run = {}, 0.0, True
        self.thread = threading.Thread(target=self.loop)
        self.thread.start()
    def loop(self):
        while self.run:
            now = {w: rss(w) for w in workers()}
            for w, r in now.items():
                self.peak[w] = max(self.peak.get(w, 0.0), r)
            self.total = max(self.total, sum(now.values()))
            time.sleep(0.02)
    def stop(self):
        self.run = False
        self.thread.join()
        return self

def settled():
    time.sleep(1)
    return {w: rss(w) for w in workers()}

def fmt(values):
    return " ".join(f"{v:.1f}" for v in sorted(values, reverse=True))

def fetch(member, out):
    r = subprocess.run(["curl", "-s", "-o", out, "-w", "%{http_code} %{size_download}", url + member],
                       capture_output=True, text=True)
    return r.stdout

def digest(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        for piece in iter(lambda: f.read(1 << 20), b""):
            h.update(piece)
    return h.hexdigest()

before = settled()
print(f"workers idle: {len(before)}, RSS MB {fmt(before.values())}")

# 1. The 256 MiB member.
s = Sampler()
got = fetch("big.bin", f"{tmp}/got.bin")
s.stop()
same = digest(f"{tmp}/got.bin") == digest(f"{tmp}/src/big.bin")
os.remove(f"{tmp}/got.bin")
after = settled()
print(f"256 MiB member: {got}, {'identical' if same else 'DIFFERENT'}; highest worker RSS during "
      f"{max(s.peak.values()):.1f} MB, each worker after (MB) {fmt(after.values())}")

# 1b. A page just under the page pass's cap, through the pass.
s = Sampler()
got = subprocess.run(["curl", "-s", "-o", "/dev/null", "-w", "%{http_code} %{size_download}",
                      url.replace("AC=IMAGE", "AC=LINK") + "long.html"], capture_output=True, text=True).stdout
s.stop()
after = settled()
print(f"page of {os.path.getsize(f'{tmp}/src/long.html') / 1048576:.1f} MiB through the page pass: {got}; highest worker "
      f"RSS during {max(s.peak.values()):.1f} MB, each worker after (MB) {fmt(after.values())}")

# 2. The 1 GiB bomb: three clients at once as .bin, one as .htm.
s = Sampler()
results = [None] * 3
def bomb(i):
    results[i] = fetch("bomb.bin", "/dev/null")
threads = [threading.Thread(target=bomb, args=(i,)) for i in range(3)]
for t in threads: t.start()
for t in threads: t.join()
page = subprocess.run(["curl", "-s", url.replace("AC=IMAGE", "AC=LINK") + "bomb.htm"], capture_output=True).stdout
s.stop()
after = settled()
refused = b"too large to be shown" in page
print(f"1 GiB deflated member, 3 clients: {'; '.join(results)}; as .htm: {len(page)} bytes, "
      f"{'refused with a page' if refused else 'NOT refused'}; highest worker RSS during "
      f"{max(s.peak.values()):.1f} MB, each after (MB) {fmt(after.values())}")

# 3. 64 clients that never read a 20 MiB member.
before = settled()
s = Sampler()
clients = []
for _ in range(64):
    c = socket.create_connection(("127.0.0.1", port))
    c.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
    c.sendall(f"GET /kivoserv?AC=IMAGE&DB=memory.kvo&FN=slow.bin HTTP/1.0\r\nHost: 127.0.0.1:{port}\r\n\r\n".encode())
    clients.append(c)
time.sleep(3)
start = time.monotonic()
small = subprocess.run(["curl", "-s", "-o", "/dev/null", "-w", "%{http_code}", url + "small.html"],
                       capture_output=True, text=True).stdout
small_s = time.monotonic() - start
time.sleep(2)
s.stop()
growth = s.total - sum(before.values())
answered = 0
for c in clients:
    c.settimeout(5)
    try:
        answered += c.recv(16).split(b" ")[1:2] == [b"200"]
    except OSError:
        pass
    c.close()
time.sleep(2)
after = settled()
print(f"64 clients that never read 20 MiB ({answered} answered 200): workers together grew {growth:.1f} MB (highest sum "
      f"{s.total:.1f} MB, before {sum(before.values()):.1f} MB); small page meanwhile {small} in {small_s:.3f} s; "
      f"each worker after (MB) {fmt(after.values())}")
PY
)
report member_memory.log "${lines[@]}"
