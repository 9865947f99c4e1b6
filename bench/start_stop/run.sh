#!/usr/bin/env bash
# Start-up and exit of the program with no transfer in flight:
#   start: launch of `clickvane --headless --keys print` to its first line on
#          standard output (the address, or the no-network line);
#   exit:  SIGTERM to the end of the process.
# Each is measured `rounds` times; the medians and the extremes are printed.
#
# Usage: bench/start_stop/run.sh [path/to/clickvane] [rounds]
# The program listens on all interfaces on a port it draws; nothing connects
# to it.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
bin=${1:-$here/../../build/bin/clickvane}
rounds=${2:-10}
[[ -x $bin ]] || { echo "no program at $bin (build the clickvane target)" >&2; exit 2; }

python3 - "$bin" "$rounds" <<'PY'
import os, signal, statistics, subprocess, sys, time

binary, rounds = sys.argv[1], int(sys.argv[2])
env = dict(os.environ)
env.pop("DISPLAY", None)
env.pop("WAYLAND_DISPLAY", None)
starts, exits = [], []
for _ in range(rounds):
    t0 = time.monotonic()
    p = subprocess.Popen([binary, "--headless", "--keys", "print"], stdout=subprocess.PIPE,
                         stderr=subprocess.DEVNULL, env=env)
    line = p.stdout.readline()
    t1 = time.monotonic()
    if not line:
        p.wait()
        sys.exit("the program printed nothing (exit status %s)" % p.returncode)
    p.send_signal(signal.SIGTERM)
    t2 = time.monotonic()
    p.stdout.read()
    status = p.wait()
    t3 = time.monotonic()
    if status != 0:
        sys.exit("exit status %d after SIGTERM" % status)
    starts.append((t1 - t0) * 1000)
    exits.append((t3 - t2) * 1000)

def show(name, values):
    print("%-5s median %8.1f ms   min %8.1f ms   max %8.1f ms   (%d runs)"
          % (name, statistics.median(values), min(values), max(values), len(values)))

show("start", starts)
show("exit", exits)
PY
