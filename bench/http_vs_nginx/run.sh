#!/usr/bin/env bash
# Drives the HTTP server and nginx with wrk in one run, alternating, on the
# same bytes: the 88-byte control page and a 1 MB file.
#
# Usage: bench/http_vs_nginx/run.sh [path/to/http_bench_server] [seconds per run] [rounds]
#                                   [path/to/earlier/http_bench_server]
# Both servers listen on 127.0.0.1 only; nginx runs one worker process with the
# access log off, from its own configuration in a temporary folder.
#
# Our server runs twice: "ours" with 50 worker threads and "ours-w100" with
# 100. A file transfer keeps its worker thread until the last piece is queued
# and paces itself on the engine's pending count, which falls as the sockets
# take the bytes; with 50 clients fetching files at once all 50 workers are
# inside transfers, and the second instance shows whether the size of the
# thread pool still matters. Given a fourth argument, that earlier build takes
# the third place instead ("before", 50 workers), so a change is measured
# against its predecessor and nginx in the same run.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
bin=${1:-$here/../../build/bin/http_bench_server}
secs=${2:-3}
rounds=${3:-3}
before_bin=${4:-}
conns=50

[[ -x $bin ]] || { echo "no server binary at $bin (build the http_bench_server target)" >&2; exit 2; }
[[ -z $before_bin || -x $before_bin ]] || { echo "no server binary at $before_bin" >&2; exit 2; }
third=ours-w100
[[ -n $before_bin ]] && third=before
command -v wrk >/dev/null || { echo "wrk is missing (scripts/install-deps.sh)" >&2; exit 2; }
nginx_bin=$(command -v nginx || echo /usr/sbin/nginx)

tmp=$(mktemp -d /tmp/clickvane-http-bench-XXXXXX)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  rm -rf "$tmp"
}
trap cleanup EXIT

free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()'
}

mkdir -p "$tmp/www"
printf '%s' '<a href=1.html><img src=./img/1.png></a><br><br><a href=2.html><img src=./img/2.png></a>' \
  > "$tmp/www/index.html"
head -c 1048576 /dev/urandom > "$tmp/www/big.bin"
# nginx workers drop to an unprivileged user when started as root.
chmod 755 "$tmp" "$tmp/www"; chmod 644 "$tmp/www"/*
[[ $(stat -c %s "$tmp/www/index.html") == 88 ]] || { echo "page is not 88 bytes" >&2; exit 1; }

ours_port=$(free_port)
nginx_port=$(free_port)
while [[ $nginx_port == "$ours_port" ]]; do nginx_port=$(free_port); done
w100_port=$(free_port)
while [[ $w100_port == "$ours_port" || $w100_port == "$nginx_port" ]]; do w100_port=$(free_port); done

cat > "$tmp/nginx.conf" <<CONF
worker_processes 1;
daemon off;
pid $tmp/nginx.pid;
error_log $tmp/error.log;
events { worker_connections 1024; }
http {
  access_log off;
  sendfile on;
  tcp_nopush on;
  keepalive_requests 100000000;
  keepalive_timeout 60;
  open_file_cache max=16;
  client_body_temp_path $tmp/body;
  proxy_temp_path $tmp/proxy;
  fastcgi_temp_path $tmp/fastcgi;
  uwsgi_temp_path $tmp/uwsgi;
  scgi_temp_path $tmp/scgi;
  types { text/html html; application/octet-stream bin; }
  charset gb2312;
  server {
    listen 127.0.0.1:$nginx_port;
    root $tmp/www;
  }
}
CONF

"$bin" --port "$ours_port" --root "$tmp/www" --workers 50 > "$tmp/ours.log" 2>&1 &
pids+=($!)
if [[ -n $before_bin ]]; then
  "$before_bin" --port "$w100_port" --root "$tmp/www" --workers 50 > "$tmp/before.log" 2>&1 &
else
  "$bin" --port "$w100_port" --root "$tmp/www" --workers 100 > "$tmp/ours-w100.log" 2>&1 &
fi
pids+=($!)
"$nginx_bin" -c "$tmp/nginx.conf" -p "$tmp" > "$tmp/nginx.out" 2>&1 &
pids+=($!)

wait_up() {
  for _ in $(seq 100); do
    if curl -s --noproxy '*' -o /dev/null "http://127.0.0.1:$1/index.html"; then return 0; fi
    sleep 0.1
  done
  echo "server on port $1 did not come up" >&2
  cat "$tmp"/*.log "$tmp/nginx.out" >&2 || true
  exit 1
}
wait_up "$ours_port"
wait_up "$w100_port"
wait_up "$nginx_port"

# Same bytes from both?
for path in /index.html /big.bin; do
  a=$(curl -s --noproxy '*' "http://127.0.0.1:$ours_port$path" | md5sum)
  b=$(curl -s --noproxy '*' "http://127.0.0.1:$nginx_port$path" | md5sum)
  [[ $a == "$b" ]] || { echo "bodies differ for $path" >&2; curl -s -i --noproxy "*" "http://127.0.0.1:$nginx_port$path" | head -c 400 >&2; cat "$tmp/error.log" >&2; exit 1; }
done

# One wrk run: prints "req/s p50 p75 p90 p99" (latencies in microseconds).
one_run() {
  local out
  out=$(wrk -t1 -c"$conns" -d"${secs}s" --latency "$1")
  python3 - "$out" <<'PY'
import re, sys
text = sys.argv[1]
def micros(v):
    m = re.match(r"([\d.]+)(us|ms|s)", v)
    n, u = float(m.group(1)), m.group(2)
    return n * {"us": 1, "ms": 1000, "s": 1000000}[u]
rps = float(re.search(r"Requests/sec:\s+([\d.]+)", text).group(1))
pct = {}
for p in ("50", "75", "90", "99"):
    pct[p] = micros(re.search(r"\s%s%%\s+(\S+)" % p, text).group(1))
errs = re.search(r"Non-2xx or 3xx responses: (\d+)|Socket errors: (.*)", text)
print("%.0f %.0f %.0f %.0f %.0f%s" % (rps, pct["50"], pct["75"], pct["90"], pct["99"],
      ("  [" + errs.group(0) + "]") if errs else ""))
PY
}

median() { sort -n | awk '{a[NR]=$1} END {print (NR%2)? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2}'; }

port_of() {
  case $1 in ours) echo "$ours_port" ;; "$third") echo "$w100_port" ;; nginx) echo "$nginx_port" ;; esac
}

compare() {
  local label=$1 path=$2
  local who
  for who in ours "$third" nginx; do : > "$tmp/$who.$label"; done
  echo "== $label: wrk -t1 -c$conns -d${secs}s, $rounds rounds, alternating order"
  printf '%-10s %-6s %10s %9s %9s %9s %9s\n' server round req/s p50_us p75_us p90_us p99_us
  for r in $(seq "$rounds"); do
    local order=(ours nginx "$third")
    (( r % 2 == 0 )) && order=("$third" nginx ours)
    for who in "${order[@]}"; do
      local line
      line=$(one_run "http://127.0.0.1:$(port_of "$who")$path")
      echo "$line" >> "$tmp/$who.$label"
      # shellcheck disable=SC2086
      printf '%-10s %-6s %10s %9s %9s %9s %9s %s\n' "$who" "$r" $line
    done
  done
  local n n50 n99
  n=$(cut -d' ' -f1 "$tmp/nginx.$label" | median)
  n50=$(cut -d' ' -f2 "$tmp/nginx.$label" | median)
  n99=$(cut -d' ' -f5 "$tmp/nginx.$label" | median)
  for who in ours "$third"; do
    local o o50 o99
    o=$(cut -d' ' -f1 "$tmp/$who.$label" | median)
    o50=$(cut -d' ' -f2 "$tmp/$who.$label" | median)
    o99=$(cut -d' ' -f5 "$tmp/$who.$label" | median)
    python3 -c "
o,n,o50,n50,o99,n99=map(float,'$o $n $o50 $n50 $o99 $n99'.split())
r=lambda a,b: a/b if b else float('nan')
print('$label $who vs nginx, medians: req/s %.0f vs %.0f (ratio %.2f); p50 %.0f vs %.0f us (ratio %.2f); p99 %.0f vs %.0f us (ratio %.2f)' % (o, n, r(o,n), o50, n50, r(o50,n50), o99, n99, r(o99,n99)))
"
  done
}

compare page /index.html
compare file1mb /big.bin
