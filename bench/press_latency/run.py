#!/usr/bin/python3
"""Press latency of the program itself, with --keys print (each press is a
"key ..." line on its standard output, read here the moment it is written).

  1. Request to key press on the press route: N presses (default 1000) over one
     kept-alive connection, each sent when the one before was answered;
     median, p99 and worst, and the same for request to answer (204).
  2. The same from the one-line page's /2.html in the same run: its key waits
     for the one-second command timer (requests sent at random moments).
  3. Tap to key press in a real browser (headless chromium at a phone's size,
     driven as the end-to-end tests drive it): TAPS taps (default 20) on Next,
     median and worst, from the touch's start and from its end (the tap); and
     the same for the arrow of the one-line page (--classic-page); the page's
     size and its first paint.

Usage: bench/press_latency/run.py build/bin/clickvane [N] [TAPS]
Only 127.0.0.1 is spoken to.
"""
import os
import random
import re
import select
import socket
import statistics
import subprocess
import sys
import time
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..', '..', 'tests', 'e2e'))


def free_port():
    with socket.socket() as s:
        s.bind(('127.0.0.1', 0))
        return s.getsockname()[1]


class Program:
    """The program in terminal mode; its key lines read as they come."""

    def __init__(self, binary, *extra):
        self.port = free_port()
        self.process = subprocess.Popen(
            [binary, '--headless', '--keys', 'print', '--port', str(self.port)] + list(extra),
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL)
        self.buffer = b''
        self.secret = None
        deadline = time.time() + 20
        while self.secret is None:
            line = self.line(deadline - time.time())
            if line is None:
                raise SystemExit('the program printed no address')
            found = re.search(r'/([A-Z0-9]{10})/', line)
            if found:
                self.secret = found.group(1)

    def line(self, seconds):
        """The next line of standard output, or None after `seconds`."""
        deadline = time.perf_counter() + max(seconds, 0)
        while b'\n' not in self.buffer:
            left = deadline - time.perf_counter()
            if left <= 0:
                return None
            ready, _, _ = select.select([self.process.stdout], [], [], left)
            if ready:
                chunk = os.read(self.process.stdout.fileno(), 65536)
                if not chunk:
                    return None
                self.buffer += chunk
        line, _, self.buffer = self.buffer.partition(b'\n')
        return line.decode('utf-8', 'replace')

    def key(self, seconds=5):
        """The time the next key line arrived, or None."""
        deadline = time.perf_counter() + seconds
        while True:
            line = self.line(deadline - time.perf_counter())
            if line is None:
                return None
            if line.startswith('key '):
                return time.perf_counter()

    def url(self, path=''):
        return 'http://127.0.0.1:%d/%s/%s' % (self.port, self.secret, path)

    def stop(self):
        self.process.terminate()
        self.process.wait(20)


def read_response(sock, pending=b''):
    data = pending
    while b'\r\n\r\n' not in data:
        chunk = sock.recv(65536)
        if not chunk:
            raise SystemExit('the connection closed')
        data += chunk
    head, _, rest = data.partition(b'\r\n\r\n')
    length = int(re.search(rb'Content-Length: (\d+)', head).group(1))
    while len(rest) < length:
        rest += sock.recv(65536)
    return head.split(b'\r\n')[0].decode(), rest[length:]


def percentile(values, p):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(round(p / 100.0 * (len(ordered) - 1))))]


def ms(seconds):
    return '%.3f ms' % (seconds * 1000)


def press_route(program, count):
    sock = socket.create_connection(('127.0.0.1', program.port))
    sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    to_key, to_answer = [], []
    rest = b''
    for i in range(count + 20):  # the first 20 warm up
        request = ('GET /%s/press?key=next&tap=BENCH-%d HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n'
                   % (program.secret, i)).encode()
        start = time.perf_counter()
        sock.sendall(request)
        pressed = program.key()
        status, rest = read_response(sock, rest)
        answered = time.perf_counter()
        if pressed is None or not status.endswith('204 No Content'):
            raise SystemExit('press %d: %s, key %s' % (i, status, pressed))
        if i >= 20:
            to_key.append(pressed - start)
            to_answer.append(answered - start)
    sock.close()
    return to_key, to_answer


def timer_route(program, count):
    sock = socket.create_connection(('127.0.0.1', program.port))
    waits = []
    rest = b''
    for _ in range(count):
        time.sleep(random.uniform(0, 1.0))  # anywhere in the timer's period
        start = time.perf_counter()
        sock.sendall(('GET /%s/2.html HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n'
                      % program.secret).encode())
        status, rest = read_response(sock, rest)
        pressed = program.key(3)
        if pressed is None:
            raise SystemExit('/2.html: no key')
        waits.append(pressed - start)
    sock.close()
    return waits


def browser_taps(program, selector, taps, gap):
    from browser import Browser  # tests/e2e/browser.py
    browser = Browser()
    try:
        browser.open(program.url())
        paint = []
        for _ in range(100):  # the paint entry comes a little after the load event
            paint = browser.eval("performance.getEntriesByType('paint').map(e => e.startTime)")
            if paint:
                break
            time.sleep(0.02)
        x, y, w, h = browser.box(selector)
        point = {'x': x + w / 2, 'y': y + h / 2, 'radiusX': 4, 'radiusY': 4, 'force': 1, 'id': 0}
        from_down, from_up = [], []
        for _ in range(taps):
            time.sleep(gap)
            # A tap is a touch that starts and ends; the page's click comes with
            # its end. Each DevTools input call returns once the page has
            # taken the event, which in headless chromium waits for a frame.
            down = time.perf_counter()
            browser.tools.call('Input.dispatchTouchEvent', type='touchStart',
                               touchPoints=[point])
            up = time.perf_counter()
            browser.tools.call('Input.dispatchTouchEvent', type='touchEnd', touchPoints=[])
            pressed = program.key(3)
            if pressed is None:
                raise SystemExit('no key after a tap on %s' % selector)
            from_down.append(pressed - down)
            from_up.append(pressed - up)
        return from_down, from_up, paint
    finally:
        browser.close()


def main():
    if len(sys.argv) < 2:
        raise SystemExit(__doc__)
    binary = sys.argv[1]
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 1000
    taps = int(sys.argv[3]) if len(sys.argv) > 3 else 20

    program = Program(binary)
    try:
        with urllib.request.urlopen(program.url(), timeout=10) as answer:
            page = answer.read()
        to_key, to_answer = press_route(program, count)
        print('press route, %d presses over one kept-alive connection:' % count)
        print('  request to key press: median %s, p99 %s, worst %s' % (
            ms(statistics.median(to_key)), ms(percentile(to_key, 99)), ms(max(to_key))))
        print('  request to answer:    median %s, p99 %s, worst %s' % (
            ms(statistics.median(to_answer)), ms(percentile(to_answer, 99)),
            ms(max(to_answer))))
        timer = timer_route(program, max(10, min(30, count // 30)))
        print('/2.html (one-second timer), %d requests at random moments:' % len(timer))
        print('  request to key press: median %s, worst %s' % (
            ms(statistics.median(timer)), ms(max(timer))))
        print('  ratio of the medians, press route / timer: %.4f' % (
            statistics.median(to_key) / statistics.median(timer)))
        from_down, from_up, paint = browser_taps(program, '#next', taps, 0.3)
        print('remote page: %d bytes, first paint %s ms in headless chromium' % (
            len(page), ', '.join('%.0f' % p for p in paint) or '?'))
        print('  %d taps on Next, to the key press from the touch\'s start: median %s, worst %s'
              % (taps, ms(statistics.median(from_down)), ms(max(from_down))))
        print('  %s from its end (the tap):  median %s, worst %s' % (
            ' ' * len(str(taps)), ms(statistics.median(from_up)), ms(max(from_up))))
    finally:
        program.stop()

    classic = Program(binary, '--classic-page')
    try:
        _, arrow, _ = browser_taps(classic, 'a[href="2.html"] img', max(5, taps // 2), 0.3)
        print('one-line page (--classic-page), %d taps on its down arrow, from the tap: '
              'median %s, worst %s' % (len(arrow), ms(statistics.median(arrow)), ms(max(arrow))))
    finally:
        classic.stop()


if __name__ == '__main__':
    main()
