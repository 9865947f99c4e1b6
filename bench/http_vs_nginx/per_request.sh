#!/usr/bin/env bash
# Per-request costs of the HTTP server: context switches (the server's
# threads' voluntary and involuntary switches) and CPU time over a wrk run, on
# the 88-byte page and on a 1 MB file; system calls on the page (strace -c -f
# over a fixed number of requests).
#
# Usage: bench/http_vs_nginx/per_request.sh [path/to/http_bench_server] [workers]
# The server listens on 127.0.0.1 only.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
bin=${1:-$here/../../build/bin/http_bench_server}
workers=${2:-50}
[[ -x $bin ]] || { echo "no server binary at $bin" >&2; exit 2; }
command -v strace >/dev/null || { echo "strace is missing" >&2; exit 2; }

tmp=$(mktemp -d /tmp/clickvane-per-request-XXXXXX)
pid=
cleanup() { [[ -n $pid ]] && kill "$pid" 2>/dev/null; wait 2>/dev/null || true; rm -rf "$tmp"; }
trap cleanup EXIT
mkdir -p "$tmp/www"
head -c 1048576 /dev/urandom > "$tmp/www/big.bin"
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()')
url="http://127.0.0.1:$port/index.html"

wait_up() {
  for _ in $(seq 100); do
    curl -s --noproxy '*' -o /dev/null "$url" && return 0
    sleep 0.1
  done
  echo "server did not come up" >&2; exit 1
}

# Context switches and CPU time: wrk for 3 s against the plain server.
"$bin" --port "$port" --root "$tmp/www" --workers "$workers" > "$tmp/server.log" 2>&1 &
pid=$!
wait_up
switches() {
  cat /proc/"$pid"/task/*/status 2>/dev/null |
    awk '/^voluntary_ctxt_switches/ {v += $2} /^nonvoluntary_ctxt_switches/ {n += $2} END {print v, n}'
}
# utime + stime of the whole process, in clock ticks.
cpu_ticks() { awk '{print $14 + $15}' /proc/"$pid"/stat; }
per_request() {
  local name=$1 path=$2 v0 n0 c0 v1 n1 c1 out reqs
  read -r v0 n0 < <(switches)
  c0=$(cpu_ticks)
  out=$(wrk -t1 -c50 -d3s "http://127.0.0.1:$port/$path")
  read -r v1 n1 < <(switches)
  c1=$(cpu_ticks)
  reqs=$(echo "$out" | awk '/requests in/ {print $1}')
  python3 -c "
v, n, c, r, hz = $v1 - $v0, $n1 - $n0, $c1 - $c0, $reqs, $(getconf CLK_TCK)
print('%s: context switches per request %.2f voluntary, %.2f involuntary; CPU %.1f us per request (%d requests)' % ('$name', v / r, n / r, c * 1e6 / hz / r, r))"
}
per_request page index.html
per_request "1 MB file" big.bin
kill "$pid"; wait "$pid" 2>/dev/null || true; pid=

# System calls: the same server under strace, a fixed number of requests
# over 50 keep-alive connections.
strace -f -c -o "$tmp/strace.txt" "$bin" --port "$port" --root "$tmp/www" --workers "$workers" \
  > "$tmp/server.log" 2>&1 &
pid=$!
wait_up
requests=10000
python3 - "$port" "$requests" <<'PY'
import socket, sys, threading
port, total = int(sys.argv[1]), int(sys.argv[2])
per = total // 50
req = b"GET /index.html HTTP/1.1\r\nHost: x\r\n\r\n"
def client():
    s = socket.create_connection(("127.0.0.1", port))
    for _ in range(per):
        s.sendall(req)
        buf = b""
        while True:
            buf += s.recv(65536)
            end = buf.find(b"\r\n\r\n")
            if end >= 0:
                i = buf.find(b"Content-Length: ")
                n = int(buf[i + 16:buf.find(b"\r\n", i)])
                if len(buf) >= end + 4 + n:
                    break
    s.close()
ts = [threading.Thread(target=client) for _ in range(50)]
[t.start() for t in ts]
[t.join() for t in ts]
PY
# The server under strace ends on SIGTERM; strace then writes its table.
kill -TERM "$(pgrep -P "$pid")"; wait "$pid" 2>/dev/null || true; pid=
python3 - "$tmp/strace.txt" "$requests" <<'PY'
import sys
path, reqs = sys.argv[1], int(sys.argv[2])
rows = []
for line in open(path):
    parts = line.split()
    if len(parts) >= 5 and parts[0][0].isdigit() and parts[-1] != "total":
        calls = int(parts[3])
        rows.append((calls, parts[-1]))
# Sleeps follow the clock (the idle monitor), not the requests.
timed = sum(c for c, n in rows if n in ("clock_nanosleep", "nanosleep"))
total = sum(c for c, _ in rows) - timed
print("system calls per request: %.2f (%d requests, start-up and stop included; "
      "%d clock sleeps left out)" % (total / reqs, reqs, timed))
for calls, name in sorted(rows, reverse=True)[:8]:
    print("  %-14s %.2f" % (name, calls / reqs))
PY
