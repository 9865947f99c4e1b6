#!/usr/bin/env python3
"""Figures of the headless program under hostile clients on the loopback.

Not a test: it prints one line per attack (is a fresh client served during it,
are its key presses exact, resident memory before -> during -> after).

    tests/e2e/hostile_figures.py BUILD/bin/clickvane [BUILD/bin/clickvane-qr] [attack ...]

The hostile clients connect from 127.0.0.2 to 127.0.0.1 (both loopback) so
that a per-address limit, where there is one, does not count the fresh client
among them. Every connection goes to 127.0.0.1 only.
"""
import os
import select
import signal
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time

HOST = "127.0.0.1"
HOSTILE_SOURCE = "127.0.0.2"


def free_port():
    s = socket.socket()
    s.bind((HOST, 0))
    port = s.getsockname()[1]
    s.close()
    return port


def rss_kb(pid):
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


class Program:
    """The program copied into a folder of its own, run headless with printed keys."""

    def __init__(self, binary, folder=None, extra=(), temp=None):
        self.own = folder is None
        self.folder = folder or tempfile.mkdtemp(prefix="cv-hostile-")
        os.makedirs(self.folder + "/bin", exist_ok=True)
        os.makedirs(self.folder + "/tmp", exist_ok=True)
        exe = self.folder + "/bin/clickvane"
        if not os.path.exists(exe):
            shutil.copy(binary, exe)
        self.port = free_port()
        env = dict(os.environ, TMPDIR=temp or self.folder + "/tmp")
        env.pop("DISPLAY", None)
        self.proc = subprocess.Popen([exe, "--headless", "--keys", "print", "--port", str(self.port), *extra],
                                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=env,
                                     cwd=self.folder)
        self.keys = []
        self.lock = threading.Lock()
        self.address = None
        ready = threading.Event()

        def reader():
            for raw in self.proc.stdout:
                line = raw.decode(errors="replace").strip()
                if line.startswith("http://") and self.address is None:
                    self.address = line
                    ready.set()
                elif line.startswith("key "):
                    with self.lock:
                        self.keys.append(line.split()[1])
            ready.set()

        threading.Thread(target=reader, daemon=True).start()
        ready.wait(20)
        # The path of the printed address ("" or "/SECRET"), so that the same
        # figures run against a program with and without a pairing secret.
        self.prefix = ""
        if self.address:
            rest = self.address[len("http://"):]
            slash = rest.find("/")
            if slash >= 0:
                self.prefix = rest[slash:].rstrip("/")
        time.sleep(0.5)

    def rss(self):
        return rss_kb(self.proc.pid)

    def take_keys(self):
        with self.lock:
            keys, self.keys = self.keys, []
        return keys

    def stop(self):
        self.proc.terminate()
        try:
            self.proc.wait(15)
        except subprocess.TimeoutExpired:
            self.proc.kill()
        if self.own:
            shutil.rmtree(self.folder, ignore_errors=True)


def hostile_socket(port, timeout=5):
    s = socket.socket()
    s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 65536)
    s.bind((HOSTILE_SOURCE, 0))
    s.settimeout(timeout)
    s.connect((HOST, port))
    return s


def http_get(port, path, timeout=2.0):
    """Status code of a GET from 127.0.0.1 with a fresh connection, or None."""
    try:
        s = socket.create_connection((HOST, port), timeout=timeout)
        s.settimeout(timeout)
        s.sendall(f"GET {path} HTTP/1.1\r\nHost: {HOST}:{port}\r\nConnection: close\r\n\r\n".encode())
        data = b""
        deadline = time.monotonic() + timeout
        while b"\r\n" not in data and time.monotonic() < deadline:
            chunk = s.recv(4096)
            if not chunk:
                break
            data += chunk
        s.close()
        if data.startswith(b"HTTP/1.1 "):
            return int(data[9:12])
        return None
    except OSError:
        return None


def probe(prog):
    """A fresh client: the page within 2 s, and one tap giving exactly one key."""
    prog.take_keys()
    page = http_get(prog.port, prog.prefix + "/")
    tap = http_get(prog.port, prog.prefix + "/2.html")
    deadline = time.monotonic() + 2.0
    keys = []
    while time.monotonic() < deadline and not keys:
        time.sleep(0.05)
        keys = prog.take_keys()
    time.sleep(1.5)
    keys += prog.take_keys()
    served = page == 200
    exact = keys == ["Down"]
    return f"page {page}, tap {tap}, keys {keys}", served, exact


class Flood:
    """Hostile connections run by threads until stop()."""

    def __init__(self):
        self.stopping = threading.Event()
        self.threads = []
        self.peak = 0
        self.notes = []

    def start(self, count, body):
        for i in range(count):
            t = threading.Thread(target=body, args=(i,), daemon=True)
            t.start()
            self.threads.append(t)

    def stop(self):
        self.stopping.set()
        for t in self.threads:
            t.join(10)


def run_flood(prog, flood, settle, probes_at):
    before = prog.rss()
    peak = before
    results = []
    started = time.monotonic()
    for at in probes_at:
        while time.monotonic() - started < at:
            peak = max(peak, prog.rss())
            time.sleep(0.1)
        text, served, exact = probe(prog)
        results.append(f"t={at}s: {text}")
        peak = max(peak, prog.rss())
    flood.stop()
    time.sleep(settle)
    after = prog.rss()
    return before, peak, after, results


def held_connections(prog, flood, first_bytes, trickle=None):
    """100 connections from one hostile address, reconnecting whenever closed."""
    closes = []

    def body(i):
        while not flood.stopping.is_set():
            try:
                s = hostile_socket(prog.port)
            except OSError:
                time.sleep(0.05)
                continue
            opened = time.monotonic()
            try:
                if first_bytes:
                    s.sendall(first_bytes)
                s.settimeout(0.2 if trickle is None else trickle)
                while not flood.stopping.is_set():
                    try:
                        if not s.recv(65536):
                            break
                    except socket.timeout:
                        if trickle is not None:
                            s.sendall(b"a")
            except OSError:
                pass
            closes.append(time.monotonic() - opened)
            s.close()

    flood.start(100, body)
    return closes


def timed_get(port, path, limit=1.0):
    """A GET from 127.0.0.1 on a fresh connection: (status or None, seconds taken)."""
    started = time.monotonic()
    status = http_get(port, path, timeout=limit)
    return status, time.monotonic() - started


def attack_many_addresses(binary, qr, seconds=None):
    """250 addresses x 8 connections that only connect and wait, reconnecting at once."""
    seconds = seconds or float(os.environ.get("CLICKVANE_FLOOD_SECONDS", "30"))
    prog = Program(binary)
    idle = prog.rss()
    poller = select.epoll()
    slots = {}
    sources = [f"127.0.0.{2 + a}" for a in range(250) for _ in range(8)]
    reconnects = [0]
    stop = threading.Event()

    def connect(i):
        s = socket.socket()
        s.setblocking(False)
        try:
            s.bind((sources[i], 0))
            s.connect_ex((HOST, prog.port))
        except OSError:
            s.close()
            return
        poller.register(s.fileno(), select.EPOLLIN | select.EPOLLRDHUP)
        slots[s.fileno()] = (i, s)

    def run():
        missing = list(range(len(sources)))
        while not stop.is_set():
            for i in missing:
                connect(i)
            missing = []
            for fd, ev in poller.poll(0.02):
                i, s = slots.pop(fd)
                poller.unregister(fd)
                s.close()
                reconnects[0] += 1
                missing.append(i)
        for i, s in slots.values():
            s.close()

    flood = threading.Thread(target=run, daemon=True)
    started = time.monotonic()
    flood.start()
    time.sleep(3)
    peak = prog.rss()
    page, page_took = timed_get(prog.port, prog.prefix + "/", 10)
    prog.take_keys()
    taps = []
    while len(taps) < 10:
        at = time.monotonic()
        taps.append(timed_get(prog.port, prog.prefix + "/2.html", 10))
        peak = max(peak, prog.rss())
        time.sleep(max(0.0, 1.5 - (time.monotonic() - at)))
    while time.monotonic() - started < seconds:
        peak = max(peak, prog.rss())
        time.sleep(0.2)
    stop.set()
    flood.join(10)
    time.sleep(2.5)
    keys = prog.take_keys()
    after = prog.rss()
    prog.stop()
    answered = sum(1 for status, took in taps if status == 204 and took <= 1.0)
    slowest = max([page_took] + [took for _, took in taps])
    return (f"{seconds:.0f} s: page {page} in {page_took:.2f} s; taps answered within 1 s "
            f"{answered}/10 (statuses {[st for st, _ in taps]}), slowest {slowest:.2f} s; "
            f"keys {len(keys)} {sorted(set(keys))}; closes seen by the flood {reconnects[0]}; "
            f"rss kB {idle} -> {peak} -> {after}")


def raw_exchange(port, data, wait=3.0):
    """Sends data on a fresh connection; (bytes received, seconds until the server closed or None)."""
    s = socket.create_connection((HOST, port), timeout=wait)
    s.sendall(data)
    got = b""
    started = time.monotonic()
    closed = None
    s.settimeout(0.2)
    while time.monotonic() - started < wait:
        try:
            chunk = s.recv(65536)
        except socket.timeout:
            continue
        except OSError:
            closed = time.monotonic() - started
            break
        if not chunk:
            closed = time.monotonic() - started
            break
        got += chunk
    s.close()
    return got, closed


def status_lines(data):
    return [line.decode(errors="replace") for line in data.split(b"\r\n") if line.startswith(b"HTTP/1.")]


def attack_http(binary, qr):
    prog = Program(binary)
    p = prog.prefix
    out = []
    get = lambda path, extra="": f"GET {p}{path} HTTP/1.1\r\nHost: x\r\n{extra}\r\n".encode()
    got, closed = raw_exchange(prog.port, get("/") * 3)
    out.append(f"3 requests in one write: {got.count(b'HTTP/1.1 200 OK')} answered, "
               f"{'closed' if closed is not None else 'open'} after 3 s")
    prog.take_keys()
    got, closed = raw_exchange(prog.port, f"HEAD {p}/2.html HTTP/1.1\r\n\r\n".encode(), 2.5)
    out.append(f"HEAD on the command: {status_lines(got)[:1]} keys {prog.take_keys()}")
    for path in ("/img/3.png", "/img/"):
        got, closed = raw_exchange(prog.port, get(path))
        out.append(f"{path}: {status_lines(got)[:1] or ['no status']}")
    for line in (f"OPTIONS {p}/ HTTP/1.1", f"get {p}/ HTTP/1.1", f"DELETE {p}/ HTTP/1.1"):
        got, closed = raw_exchange(prog.port, (line + "\r\n\r\n").encode())
        answer = status_lines(got)[:1] or [("echoed " + got[:12].decode(errors="replace")) if got else "nothing"]
        out.append(f"{line.split()[0]}: {answer}")
    for label, data in (("Connection: close", get("/", "Connection: close\r\n")),
                        ("HTTP/1.0", f"GET {p}/ HTTP/1.0\r\n\r\n".encode())):
        got, closed = raw_exchange(prog.port, data, 12)
        out.append(f"{label}: {status_lines(got)[:1]}, closed after "
                   f"{'%.2f s' % closed if closed is not None else 'more than 12 s'}")
    prog.stop()
    return "; ".join(out)


def attack_careless(binary, qr):
    out = []
    # SIGHUP: is the clean-up run?
    prog = Program(binary)
    prog.proc.send_signal(signal.SIGHUP)
    try:
        status = prog.proc.wait(15)
    except subprocess.TimeoutExpired:
        status = "still running"
    left = [n for n in ("bin/img", "bin/.clickvane.lock") if os.path.exists(os.path.join(prog.folder, n))]
    out.append(f"SIGHUP: exit {status}, left {left}")
    shutil.rmtree(prog.folder, ignore_errors=True)
    # Three instances sharing a temporary folder, stopped at the same moment.
    temp = tempfile.mkdtemp(prefix="cv-hostile-temp-")
    os.chmod(temp, 0o700)
    left_total = 0
    for _ in range(5):
        progs = [Program(binary, temp=temp) for _ in range(3)]
        for q in progs:
            q.proc.send_signal(signal.SIGTERM)
        for q in progs:
            q.proc.wait(15)
        left_total += sum(os.path.exists(q.folder + "/bin/img") for q in progs)
        for q in progs:
            shutil.rmtree(q.folder, ignore_errors=True)
    shutil.rmtree(temp, ignore_errors=True)
    out.append(f"3 instances stopped at once, 5 rounds: {left_total} image folders left")
    # Standard streams closed: what lands in the lock file?
    folder = tempfile.mkdtemp(prefix="cv-hostile-fds-")
    os.makedirs(folder + "/bin")
    os.makedirs(folder + "/tmp")
    shutil.copy(binary, folder + "/bin/clickvane")
    port = free_port()
    pid = subprocess.run(["sh", "-c", f"cd {folder} && TMPDIR={folder}/tmp XDG_RUNTIME_DIR= {folder}/bin/clickvane "
                          f"--headless --keys print --port {port} <&- >&- 2>&- & echo $!"],
                         capture_output=True, text=True).stdout.strip()
    time.sleep(2)
    try:
        lock = open(folder + "/bin/.clickvane.lock", "rb").read()
    except OSError:
        lock = b""
    os.kill(int(pid), signal.SIGTERM)
    time.sleep(2)
    out.append(f"streams closed: lock file holds {len(lock)} bytes{' (the address!)' if b'http://' in lock else ''}")
    shutil.rmtree(folder, ignore_errors=True)
    # A full disk: the picture folder on a 64 KB tmpfs that is all but full.
    for label, also_temp in (("full disk beside the program", False), ("full disk everywhere", True)):
        folder = tempfile.mkdtemp(prefix="cv-hostile-full-")
        os.makedirs(folder + "/bin/img")
        os.makedirs(folder + "/tmp")
        shutil.copy(binary, folder + "/bin/clickvane")
        port = free_port()
        mounts = f"mount -t tmpfs -o size=64k tmpfs {folder}/bin/img && head -c 60000 /dev/zero > {folder}/bin/img/filler"
        if also_temp:
            mounts += f" && mount -t tmpfs -o size=64k,mode=0700 tmpfs {folder}/tmp && head -c 60000 /dev/zero > {folder}/tmp/filler"
        cmd = (f"{mounts} && cd {folder} && TMPDIR={folder}/tmp XDG_RUNTIME_DIR= exec {folder}/bin/clickvane "
               f"--headless --keys print --port {port}")
        proc = subprocess.Popen(["unshare", "-m", "sh", "-c", cmd], stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE)
        time.sleep(2.5)
        address = None
        if proc.poll() is None:
            sizes = []
            for n in ("1.png", "2.png"):
                try:
                    s = socket.create_connection((HOST, port), timeout=3)
                    first = proc.stdout.peek(4096) if hasattr(proc.stdout, "peek") else b""
                    s.close()
                except OSError:
                    pass
            text = proc.stdout.read1(65536).decode(errors="replace") if hasattr(proc.stdout, "read1") else ""
            for line in text.splitlines():
                if line.startswith("http://"):
                    address = line
            prefix = address[address.find("/", 7):].rstrip("/") if address else ""
            for n in ("1.png", "2.png"):
                got, closed = raw_exchange(port, f"GET {prefix}/img/{n} HTTP/1.1\r\n\r\n".encode(), 2)
                head, _, body = got.partition(b"\r\n\r\n")
                sizes.append(f"{n} {status_lines(got)[:1]} {len(body)} bytes")
            proc.terminate()
            proc.wait(15)
            out.append(f"{label}: running, {', '.join(sizes)}")
        else:
            err = proc.stderr.read().decode(errors="replace").strip().splitlines()
            out.append(f"{label}: exit {proc.returncode} ({err[-1][:90] if err else ''})")
        shutil.rmtree(folder, ignore_errors=True)
    return "; ".join(out)


def attack_qr_input(binary, qr):
    if not qr:
        return "no clickvane-qr given"
    out = []
    started = time.monotonic()
    done = subprocess.run(["bash", "-c", f"ulimit -v 4000000; yes | {qr} -t matrix"], capture_output=True,
                          timeout=300)
    err = done.stderr.decode(errors="replace").strip().splitlines()
    out.append(f"endless standard input: exit {done.returncode} in {time.monotonic() - started:.1f} s "
               f"({err[-1][:80] if err else ''})")
    card = subprocess.run([qr, "vcard", "--family-name", "X\nEND:VCARD\nBEGIN:VCARD\nFN:Evil",
                           "--given-name", "J", "--print-payload"], capture_output=True)
    text = card.stdout.decode(errors="replace")
    out.append(f"vCard name with line breaks: exit {card.returncode}, {text.count('BEGIN:VCARD')} "
               f"BEGIN:VCARD lines, {len(text.splitlines())} lines")
    mecard = subprocess.run([qr, "mecard", "--family-name", "D", "--given-name", "J\nN:Evil",
                             "--print-payload"], capture_output=True)
    out.append(f"MECARD with a line break: exit {mecard.returncode} "
               f"({(mecard.stdout or mecard.stderr).decode(errors='replace').strip().splitlines()[0][:70]})")
    return "; ".join(out)


def attack_pairing(binary, qr):
    prog = Program(binary)
    out = []
    for label, path in (("no secret", "/2.html"), ("wrong secret", "/QQQQQQQQQQ/2.html")):
        prog.take_keys()
        status = http_get(prog.port, path)
        img = http_get(prog.port, path.replace("2.html", "img/1.png"))
        time.sleep(2.2)
        out.append(f"{label}: tap {status} keys {prog.take_keys()}, picture {img}")
    text, served, exact = probe(prog)
    out.append(f"with the printed address {prog.address}: {text}")
    prog.stop()
    return "; ".join(out)


def under_flood(binary, start, settle, probes_at):
    """The program while start(prog, flood) keeps a flood going, probed at the
    times given: the probes' report, the memory line and what start gave."""
    prog = Program(binary)
    flood = Flood()
    started = start(prog, flood)
    before, peak, after, results = run_flood(prog, flood, settle, probes_at)
    prog.stop()
    return " | ".join(results), f"rss kB {before} -> {peak} -> {after}", started


def attack_idle(binary, qr):
    probes, rss, closes = under_flood(binary, lambda prog, flood: held_connections(prog, flood, b""),
                                      2, [3, 13])
    return f"{probes}; hostile connections closed by the server: {len(closes)}; {rss}"


def attack_unanswered(binary, qr):
    request = b"GET /favicon.ico HTTP/1.1\r\nHost: x\r\n\r\n"
    probes, rss, closes = under_flood(binary, lambda prog, flood: held_connections(prog, flood, request),
                                      2, [3, 13])
    return f"{probes}; hostile connections ended: {len(closes)}; {rss}"


def attack_slowloris(binary, qr):
    request = b"GET /favicon.ico HTTP/1.1\r\nX-a: "
    probes, rss, closes = under_flood(
        binary, lambda prog, flood: held_connections(prog, flood, request, trickle=5), 2, [3, 13, 25])
    longest = max(closes) if closes else 0
    return f"{probes}; connections ended: {len(closes)}, longest held {longest:.1f} s; {rss}"


def attack_raw(binary, qr):
    total = 200 * 1024 * 1024
    sent = [0]

    def start(prog, flood):
        def body(i):
            s = hostile_socket(prog.port)
            s.settimeout(1)
            block = b"\x16\x03\x01" + b"x" * 65533
            while sent[0] < total and not flood.stopping.is_set():
                try:
                    sent[0] += s.send(block)
                except socket.timeout:
                    continue
                except OSError:
                    break
            while not flood.stopping.is_set():
                time.sleep(0.1)
            s.close()

        flood.start(1, body)

    probes, rss, _ = under_flood(binary, start, 3, [3, 12])
    return f"{probes}; raw bytes taken by the server: {sent[0] >> 20} MB; {rss}"


def attack_post(binary, qr):
    size = 300 * 1024 * 1024
    sent = [0, 0, 0]

    def start(prog, flood):
        def body(i):
            s = hostile_socket(prog.port)
            s.settimeout(2)
            try:
                s.sendall(f"POST {prog.prefix}/up HTTP/1.1\r\nContent-Length: {size}\r\n\r\n".encode())
                block = b"p" * 65536
                while sent[i] < size and not flood.stopping.is_set():
                    sent[i] += s.send(block[: min(len(block), size - sent[i])])
            except OSError:
                pass
            s.close()

        flood.start(3, body)

    probes, rss, _ = under_flood(binary, start, 3, [3, 12])
    return f"{probes}; body bytes taken: {sum(sent) >> 20} MB; {rss}"


def attack_long_header(binary, qr):
    prog = Program(binary)
    s = socket.create_connection((HOST, prog.port), timeout=3)
    request = (f"GET {prog.prefix}/" + "a" * 50000 + " HTTP/1.1\r\n\r\n").encode()
    s.sendall(request)
    got = b""
    try:
        while True:
            chunk = s.recv(65536)
            if not chunk:
                break
            got += chunk
    except OSError:
        pass
    s.close()
    first = got.split(b"\r\n", 1)[0][:40]
    text, served, exact = probe(prog)
    prog.stop()
    return f"answer {len(got)} bytes starting {first!r}; then {text}"


def attack_two_instances(binary, qr):
    folder = tempfile.mkdtemp(prefix="cv-hostile-two-")
    first = Program(binary, folder)
    second = Program(binary, folder)
    before = http_get(second.port, second.prefix + "/img/1.png")
    first.stop()
    time.sleep(3)
    after = http_get(second.port, second.prefix + "/img/1.png")
    second.stop()
    left = sorted(os.listdir(folder + "/bin"))
    shutil.rmtree(folder, ignore_errors=True)
    return (f"second instance's picture before the first exits {before}, after {after}; "
            f"left in the folder after both: {left}")


def attack_qr(binary, qr):
    if not qr:
        return "no clickvane-qr given"
    out = []
    folder = tempfile.mkdtemp(prefix="cv-hostile-qr-")
    for label, path in (("a folder", folder), ("/dev/zero", "/dev/zero")):
        for flag in ("--fill", "--logo"):
            # A memory limit keeps an unbounded read from taking the machine's memory.
            cmd = (f"ulimit -v 2000000; exec {qr} -t png -s 200 {flag} {path} -o {folder}/o.png HELLO")
            started = time.monotonic()
            try:
                done = subprocess.run(["bash", "-c", cmd], capture_output=True, timeout=60)
                status = done.returncode
                err = done.stderr.decode(errors="replace").strip().splitlines()
                err = err[-1][:80] if err else ""
            except subprocess.TimeoutExpired:
                status, err = "timeout", ""
            out.append(f"{flag} {label}: exit {status} in {time.monotonic() - started:.1f} s ({err})")
    shutil.rmtree(folder, ignore_errors=True)
    return "; ".join(out)


ATTACKS = {
    "pairing": attack_pairing,
    "many-addresses": attack_many_addresses,
    "http": attack_http,
    "careless": attack_careless,
    "qr-input": attack_qr_input,
    "idle": attack_idle,
    "unanswered": attack_unanswered,
    "slowloris": attack_slowloris,
    "raw": attack_raw,
    "post": attack_post,
    "long-header": attack_long_header,
    "two-instances": attack_two_instances,
    "qr-files": attack_qr,
}


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    binary = sys.argv[1]
    qr = sys.argv[2] if len(sys.argv) > 2 and not sys.argv[2] in ATTACKS else None
    chosen = [a for a in sys.argv[2:] if a in ATTACKS] or list(ATTACKS)
    for name in chosen:
        started = time.monotonic()
        result = ATTACKS[name](binary, qr)
        print(f"{name}: {result}  [{time.monotonic() - started:.0f} s]", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
