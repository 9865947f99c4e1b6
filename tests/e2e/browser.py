#!/usr/bin/python3
"""Drives Debian's chromium, headless, through its DevTools protocol for the
end-to-end tests: a phone-sized page (390 x 844, mobile, touch) in a fresh
profile, taps as touch events. Needs only Debian's python3-websocket.

Reads commands from standard input, one per line, and answers each with one
line on standard output, "ok <wall-clock ms> [detail]" or "error <message>":
  open URL                 load URL and wait for its load event
  images                   natural sizes of the page's pictures: "ok T 110x110 150x150"
  tap up|down [N]          tap the arrow picture of the one-line page N times
                           (default 1), as fast as possible:
                           "ok T <ms when the first tap began> <page address after>"
  touch CSS [N] [GAP]      tap the centre of the first element CSS selects, N
                           times GAP ms apart: "ok T <ms of each tap> ... <address>"
  box CSS                  its place and size in CSS pixels: "ok T X Y W H"
  eval EXPRESSION          its value as one line of JSON: "ok T <json>"
  wait EXPRESSION MS       until the expression is true, at most MS ms
  viewport W H             a phone's screen of W x H (portrait when W < H)
  script on|off            JavaScript on or off (the next load sees it)
  language LIST            the Accept-Language the browser sends from now on
  screenshot FILE          a PNG of what is on screen
  url                      the address the tab shows: "ok T <address>"
  quit
"""
import base64
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import urllib.request

import websocket

CHROMIUM = '/usr/bin/chromium'
FLAGS = ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
         '--disable-background-networking', '--disable-component-update', '--disable-sync',
         '--remote-debugging-port=0', '--remote-allow-origins=*']


def now_ms():
    return int(time.time() * 1000)


class Failure(Exception):
    pass


class DevTools:
    """One page target's DevTools connection: calls, and events kept until looked for."""

    def __init__(self, url):
        self.socket = websocket.create_connection(url, timeout=30, suppress_origin=True)
        self.next_id = 0
        self.events = []

    def call(self, method, **params):
        self.next_id += 1
        ident = self.next_id
        self.socket.send(json.dumps({'id': ident, 'method': method, 'params': params}))
        while True:
            message = json.loads(self.socket.recv())
            if message.get('id') == ident:
                if 'error' in message:
                    raise Failure('%s: %s' % (method, message['error'].get('message')))
                return message.get('result', {})
            if 'method' in message:
                self.events.append(message)

    def wait_event(self, name, seconds):
        deadline = time.time() + seconds
        while True:
            for i, event in enumerate(self.events):
                if event['method'] == name:
                    del self.events[i]
                    return event
            left = deadline - time.time()
            if left <= 0:
                raise Failure('no %s within %d s' % (name, seconds))
            self.socket.settimeout(left)
            try:
                message = json.loads(self.socket.recv())
            except websocket.WebSocketTimeoutException:
                continue
            finally:
                self.socket.settimeout(30)
            if 'method' in message:
                self.events.append(message)


class Browser:
    def __init__(self):
        self.profile = tempfile.mkdtemp(prefix='cv-chromium-')
        self.process = subprocess.Popen(
            [CHROMIUM] + FLAGS + ['--user-data-dir=' + self.profile, 'about:blank'],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        port = self._port()
        page = None
        for _ in range(100):
            with urllib.request.urlopen('http://127.0.0.1:%d/json/list' % port, timeout=5) as r:
                targets = json.load(r)
            page = next((t for t in targets if t.get('type') == 'page'), None)
            if page:
                break
            time.sleep(0.1)
        if not page:
            raise Failure('chromium shows no page')
        self.tools = DevTools(page['webSocketDebuggerUrl'])
        self.tools.call('Page.enable')
        self.tools.call('DOM.enable')
        self.viewport(390, 844)

    def _port(self):
        # Chromium writes the port it chose into the profile once it listens.
        path = os.path.join(self.profile, 'DevToolsActivePort')
        deadline = time.time() + 30
        while time.time() < deadline:
            if self.process.poll() is not None:
                raise Failure('chromium ended with status %d' % self.process.returncode)
            try:
                with open(path) as f:
                    first = f.readline().strip()
                if first:
                    return int(first)
            except (OSError, ValueError):
                pass
            time.sleep(0.05)
        raise Failure('chromium did not open its DevTools port')

    def close(self):
        try:
            self.tools.call('Browser.close')
        except Exception:
            pass
        try:
            self.process.wait(10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        shutil.rmtree(self.profile, ignore_errors=True)

    # ---- commands

    def viewport(self, width, height):
        portrait = width < height
        self.tools.call('Emulation.setDeviceMetricsOverride', width=width, height=height,
                        deviceScaleFactor=3, mobile=True,
                        screenOrientation={'type': 'portraitPrimary' if portrait
                                           else 'landscapePrimary',
                                           'angle': 0 if portrait else 90})
        self.tools.call('Emulation.setTouchEmulationEnabled', enabled=True, maxTouchPoints=5)

    def open(self, url):
        self.tools.events = []
        result = self.tools.call('Page.navigate', url=url)
        if result.get('errorText'):
            raise Failure(result['errorText'])
        self.tools.wait_event('Page.loadEventFired', 10)

    def url(self):
        history = self.tools.call('Page.getNavigationHistory')
        return history['entries'][history['currentIndex']]['url']

    def box(self, selector):
        # Through the DOM domain, so that it works with the page's script off.
        root = self.tools.call('DOM.getDocument', depth=0)['root']['nodeId']
        node = self.tools.call('DOM.querySelector', nodeId=root, selector=selector)['nodeId']
        if not node:
            raise Failure('nothing matches %s' % selector)
        quad = self.tools.call('DOM.getBoxModel', nodeId=node)['model']['border']
        xs, ys = quad[0::2], quad[1::2]
        return min(xs), min(ys), max(xs) - min(xs), max(ys) - min(ys)

    def tap_at(self, x, y):
        point = {'x': x, 'y': y, 'radiusX': 4, 'radiusY': 4, 'force': 1, 'id': 0}
        self.tools.call('Input.dispatchTouchEvent', type='touchStart', touchPoints=[point])
        self.tools.call('Input.dispatchTouchEvent', type='touchEnd', touchPoints=[])

    def touch(self, selector, count, gap_ms):
        x, y, w, h = self.box(selector)
        times = []
        for i in range(count):
            if i:
                time.sleep(gap_ms / 1000.0)
            times.append(now_ms())
            self.tap_at(x + w / 2, y + h / 2)
        return times

    def eval(self, expression):
        result = self.tools.call('Runtime.evaluate', expression=expression, returnByValue=True,
                                 awaitPromise=True)
        if 'exceptionDetails' in result:
            raise Failure(result['exceptionDetails'].get('text', 'exception'))
        return result['result'].get('value')

    def images(self):
        sizes = self.eval('Array.from(document.images).map(i => i.complete ? '
                          'i.naturalWidth + "x" + i.naturalHeight : "unloaded")')
        return sizes or []

    def screenshot(self, path):
        data = self.tools.call('Page.captureScreenshot', format='png')['data']
        with open(path, 'wb') as f:
            f.write(base64.b64decode(data))

    def language(self, accept):
        agent = self.tools.call('Browser.getVersion')['userAgent']
        self.tools.call('Emulation.setUserAgentOverride', userAgent=agent, acceptLanguage=accept)

    def script(self, on):
        self.tools.call('Emulation.setScriptExecutionDisabled', value=not on)


def run(browser, line):
    command, _, rest = line.strip().partition(' ')
    args = rest.split()
    if command == 'open':
        browser.open(args[0])
        return ''
    if command == 'images':
        return ' '.join(browser.images())
    if command == 'tap':
        selector = 'a[href="1.html"] img' if args[0] == 'up' else 'a[href="2.html"] img'
        count = int(args[1]) if len(args) > 1 else 1
        started = browser.touch(selector, count, 0)[0]
        return '%d %s' % (started, browser.url())
    if command == 'touch':
        count = int(args[1]) if len(args) > 1 else 1
        gap = int(args[2]) if len(args) > 2 else 0
        times = browser.touch(args[0], count, gap)
        return ' '.join(str(t) for t in times) + ' ' + browser.url()
    if command == 'box':
        return ' '.join('%.1f' % v for v in browser.box(rest.strip()))
    if command == 'eval':
        return json.dumps(browser.eval(rest), separators=(',', ':'))
    if command == 'wait':
        expression, _, limit = rest.rpartition(' ')
        deadline = time.time() + int(limit) / 1000.0
        while not browser.eval(expression):
            if time.time() > deadline:
                raise Failure('still false after %s ms: %s' % (limit, expression))
            time.sleep(0.02)
        return ''
    if command == 'viewport':
        browser.viewport(int(args[0]), int(args[1]))
        return ''
    if command == 'script':
        browser.script(args[0] == 'on')
        return ''
    if command == 'language':
        browser.language(rest.strip())
        return ''
    if command == 'screenshot':
        browser.screenshot(args[0])
        return ''
    if command == 'url':
        return browser.url()
    raise Failure('unknown command %s' % command)


def main():
    def reply(text):
        sys.stdout.write(text + '\n')
        sys.stdout.flush()

    try:
        browser = Browser()
    except Exception as e:  # the first command hears why
        reply('error %s' % str(e).split('\n')[0])
        return 1
    try:
        for line in sys.stdin:
            if not line.strip():
                continue
            if line.strip() == 'quit':
                break
            try:
                detail = run(browser, line)
                reply(('ok %d %s' % (now_ms(), detail)).rstrip())
            except Exception as e:
                reply('error %s' % str(e).split('\n')[0])
    finally:
        browser.close()
    return 0


if __name__ == '__main__':
    sys.exit(main())
