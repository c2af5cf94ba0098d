#!/usr/bin/env bash
# Start-up time to the first page: the launcher (kivomain, headless) from
# its start until kivoweb answers /kivo, against the five servers started
# by hand one after another, each as soon as the one before has written its
# pid file, until the same page answers. Rounds alternate between the two
# on the sample libraries; each round has a fresh temp folder with the
# whole configuration written before the first program starts. Pid files
# and the page are looked at every millisecond. Prints the fastest, median
# and slowest time of each and the ratio of the medians.
#
#   bench/startup.sh [--bin DIR] [--ports N] [rounds]
#
# The programs come from build/bin (or --bin, $KIVO_BIN; see
# bench/common.sh for the ports); build first. Figures are appended to
# startup.log in the benchmark folder.
set -euo pipefail
source "$(dirname "$0")/common.sh"
bench_options "$@"
rounds=${args[0]:-10}
need_programs kivovexa kivo kivoserv kivohint kivoweb kivomain
[ -d "$bin/libraries" ] || { echo "missing $bin/libraries: build first" >&2; exit 1; }

write_system_config "$bin/libraries"
mkdir -p "$tmp/conf"
mv "$tmp/kivo.conf" "$tmp/vexadaemon.conf" "$tmp/conf/"
printf '#!/bin/sh\nexit 0\n' > "$tmp/browser.sh"
chmod 755 "$tmp/browser.sh"

mapfile -t lines < <(python3 - "$bin" "$tmp" "$web_port" "$rounds" <<'PY'
import os, shutil, signal, socket, statistics, subprocess, sys, time

bin_dir, root, port, rounds = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
servers = ["kivovexa", "kivo", "kivoserv", "kivohint", "kivoweb"]

def fresh(name):
    folder = os.path.join(root, name)
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder, mode=0o700)
    for conf in ("kivo.conf", "vexadaemon.conf"):
        shutil.copy(os.path.join(root, "conf", conf), folder)
    return folder

def page_answers():
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=2) as s:
            s.sendall(b"GET /kivo HTTP/1.0\r\nHost: localhost:%d\r\n\r\n" % port)
            head = s.recv(64)
        return head.startswith(b"HTTP/1.0 200") or head.startswith(b"HTTP/1.0 302")
    except OSError:
        return False

def wait(condition, what, limit=120):
    end = time.monotonic() + limit
    while not condition():
        if time.monotonic() > end:
            sys.exit(f"{what} did not come up")
        time.sleep(0.001)

def stop(procs):
    for p in procs:
        if p.poll() is None:
            p.send_signal(signal.SIGTERM)
    for p in procs:
        try:
            p.wait(30)
        except subprocess.TimeoutExpired:
            p.kill()
            p.wait()
    # The port is free again before the next round.
    wait(lambda: not page_answers(), "the stop")

def by_hand():
    folder = fresh("hand")
    env = dict(os.environ, KIVO_TMP=folder)
    procs = []
    start = time.monotonic()
    for name in servers:
        args = [os.path.join(bin_dir, name)]
        if name == "kivovexa":
            args += ["-d", "-c", os.path.join(folder, "vexadaemon.conf")]
        procs.append(subprocess.Popen(args, env=env, cwd=folder, stdout=subprocess.DEVNULL,
                                      stderr=subprocess.DEVNULL))
        pid_file = os.path.join(folder, name + ".pid")
        wait(lambda: os.path.exists(pid_file), name)
    wait(page_answers, "the page")
    took = time.monotonic() - start
    stop(procs)
    return took

def launcher():
    folder = fresh("launcher")
    env = dict(os.environ, KIVO_TMP=folder, KIVO_HOME=bin_dir, KIVO_HEADLESS="1", DISPLAY="",
               BROWSER=os.path.join(root, "browser.sh"))
    start = time.monotonic()
    proc = subprocess.Popen([os.path.join(bin_dir, "kivomain")], env=env, cwd=root, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    wait(page_answers, "the launcher's page")
    took = time.monotonic() - start
    stop([proc])
    return took

hand, launched = [], []
for _ in range(rounds):
    hand.append(by_hand())
    launched.append(launcher())

def line(label, values):
    ms = sorted(v * 1000 for v in values)
    return f"{label}: fastest {ms[0]:.0f} ms, median {statistics.median(ms):.0f} ms, slowest {ms[-1]:.0f} ms"

print(f"start to the first page (/kivo through kivoweb), {rounds} rounds each, alternating")
print(line("five servers by hand, one after another", hand))
print(line("kivomain (headless)                    ", launched))
print(f"kivomain/by hand (medians): {statistics.median(launched) / statistics.median(hand):.2f}x")
PY
)
[ ${#lines[@]} -eq 4 ] || exit 1
report startup.log "${lines[@]}"
