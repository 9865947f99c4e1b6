#!/usr/bin/env python3
"""The portal key backend against a real desktop.

A headless GNOME compositor (mutter) runs on a private Wayland display with a
private session bus; its RemoteDesktop portal (xdg-desktop-portal with the
GNOME backend) starts by D-Bus activation when the program asks for it. The
desktop's real "Remote desktop" dialog is answered through accessibility
(AT-SPI), as a user would click it, and wev, the focused window, logs the keys
it receives. Taps come from the loopback only.

What is checked:
  - Cancel in the dialog: the program says the desktop refused and exits 1.
  - Several fresh starts, each approved, each tapped as soon as wev holds the
    keyboard again: every first tap arrives, and so do the taps after it, the
    pair's keys and the slide show's own (B, F5, Escape).
  - Every key pair (up-down, left-right, pageup-pagedown).
  - This desktop gives no restore token, so the dialog returns at every start
    and no token is kept.

Usage: wayland_portal_e2e.py PROGRAM           the test; exit status 0 or 1
       wayland_portal_e2e.py --count-first-taps N PROGRAM
                                               a figure, not a test: of N fresh
                                               starts, how many first taps arrived
       wayland_portal_e2e.py --answer share|cancel
                                               (inside the test's session) one
                                               answer to the dialog
A piece of the desktop that is missing is a failure, never a skip.
"""
import os
import random
import re
import select
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.request

DISPLAY_NAME = "wayland-clickvane-e2e"
PORTAL_APP = "xdg-desktop-portal-gnome"
PORTAL_BACKEND = "org.freedesktop.impl.portal.desktop.gnome"
DIALOG_TITLE = "Remote desktop"
ALLOW_BOX = "Allow remote interaction"
FIRST_TAP_STARTS = 6
KEY_PAIRS = {
    "up-down": ("Up", "Down"),
    "left-right": ("Left", "Right"),
    "pageup-pagedown": ("Prior", "Next"),
}
# The slide show's own keys, the same with every pair.
SHOW_KEYS = [("black", "b"), ("start", "F5"), ("end", "Escape")]

PROGRAMS = [
    "/usr/bin/dbus-daemon",
    "/usr/bin/pipewire",
    "/usr/bin/wireplumber",
    "/usr/bin/mutter",
    "/usr/bin/wev",
    "/usr/libexec/xdg-desktop-portal",
    "/usr/libexec/xdg-desktop-portal-gnome",
    "/usr/libexec/at-spi-bus-launcher",
]


# ---------------------------------------------------------------------------
# The dialog's answer, run inside the test's session.

def find(node, wanted):
    """The first accessible below `node` (itself included) that `wanted` takes."""
    if node is None:
        return None
    try:
        if wanted(node):
            return node
        for child in node:
            found = find(child, wanted)
            if found is not None:
                return found
    except Exception:  # a node that went away while we looked
        pass
    return None


def answer_dialog(answer):
    import pyatspi

    def dialog():
        for application in pyatspi.Registry.getDesktop(0):
            if application is not None and application.name == PORTAL_APP:
                found = find(application, lambda a: a.getRoleName() == "frame" and
                             a.name == DIALOG_TITLE)
                if found is not None:
                    return found
        return None

    def checked(box):
        return box.getState().contains(pyatspi.STATE_CHECKED)

    deadline = time.monotonic() + 30
    frame = dialog()
    while frame is None and time.monotonic() < deadline:
        time.sleep(0.1)
        frame = dialog()
    if frame is None:
        print("no %r dialog of %s appeared" % (DIALOG_TITLE, PORTAL_APP), file=sys.stderr)
        return 1
    if answer == "share":
        box = find(frame, lambda a: a.getRoleName() == "check box" and a.name == ALLOW_BOX)
        if box is None:
            print("the dialog has no check box %r" % ALLOW_BOX, file=sys.stderr)
            return 1
        if not checked(box):
            box.queryAction().doAction(0)
        deadline = time.monotonic() + 5
        while not checked(box) and time.monotonic() < deadline:
            time.sleep(0.05)
        if not checked(box):
            print("the check box %r did not take" % ALLOW_BOX, file=sys.stderr)
            return 1
    # The buttons are named with their mnemonic, "_Share Share".
    label = "Share" if answer == "share" else "Cancel"
    button = find(frame, lambda a: a.getRoleName() == "push button" and
                  label in a.name.split())
    if button is None:
        print("the dialog has no button %r" % label, file=sys.stderr)
        return 1
    button.queryAction().doAction(0)
    deadline = time.monotonic() + 10
    while dialog() is not None and time.monotonic() < deadline:
        time.sleep(0.1)
    if dialog() is not None:
        print("the dialog stayed after %r" % label, file=sys.stderr)
        return 1
    return 0


# ---------------------------------------------------------------------------
# The desktop.

class Failure(Exception):
    pass


def free_port():
    # Below the ranges the system hands out to client sockets; free means
    # bindable on every interface, as the program binds it.
    for _ in range(200):
        port = random.randrange(20000, 32000)
        with socket.socket() as probe:
            try:
                probe.bind(("", port))
                return port
            except OSError:
                continue
    raise Failure("no free port")


class Lines:
    """The lines a child writes on a pipe, read with a deadline."""

    def __init__(self, pipe):
        self.pipe = pipe
        self.buffer = b""
        self.closed = False

    def read_line(self, seconds):
        deadline = time.monotonic() + seconds
        while b"\n" not in self.buffer and not self.closed:
            left = deadline - time.monotonic()
            if left <= 0:
                return None
            ready, _, _ = select.select([self.pipe], [], [], left)
            if ready:
                chunk = os.read(self.pipe.fileno(), 4096)
                if chunk:
                    self.buffer += chunk
                else:
                    self.closed = True
        if b"\n" not in self.buffer:
            return None
        line, self.buffer = self.buffer.split(b"\n", 1)
        return line.decode("utf-8", "replace")


class Desktop:
    def __init__(self, program):
        self.root = tempfile.mkdtemp(prefix="cv-wayland-")
        self.runtime = os.path.join(self.root, "run")
        self.logs = os.path.join(self.root, "logs")
        self.bin = os.path.join(self.root, "bin")
        for folder in (self.runtime, self.logs, self.bin, os.path.join(self.root, "home"),
                       os.path.join(self.root, "config"), os.path.join(self.root, "data"),
                       os.path.join(self.root, "cache")):
            os.makedirs(folder, mode=0o700)
        # The image folder is written beside the program: a copy of its own.
        self.program = os.path.join(self.bin, "clickvane")
        shutil.copy2(program, self.program)
        self.bus_address = "unix:path=" + os.path.join(self.runtime, "bus")
        self.env = {
            "PATH": "/usr/bin:/bin",
            "HOME": os.path.join(self.root, "home"),
            "XDG_RUNTIME_DIR": self.runtime,
            "XDG_CONFIG_HOME": os.path.join(self.root, "config"),
            "XDG_DATA_HOME": os.path.join(self.root, "data"),
            "XDG_CACHE_HOME": os.path.join(self.root, "cache"),
            "XDG_CURRENT_DESKTOP": "GNOME",
            "XDG_SESSION_TYPE": "wayland",
            "WAYLAND_DISPLAY": DISPLAY_NAME,
            "DBUS_SESSION_BUS_ADDRESS": self.bus_address,
            "GSETTINGS_BACKEND": "memory",
            "LC_ALL": "C.UTF-8",
        }
        self.children = []  # (name, Popen), started in this order
        self.wev_log = os.path.join(self.logs, "wev.log")

    def start(self, name, command, **options):
        log = open(os.path.join(self.logs, name + ".log"), "wb")
        child = subprocess.Popen(command, env=self.env, stdin=subprocess.DEVNULL,
                                 stdout=options.get("stdout", log), stderr=log)
        self.children.append((name, child))
        return child

    def wait_for(self, what, test, seconds):
        deadline = time.monotonic() + seconds
        while not test():
            for name, child in self.children:
                if child.poll() is not None:
                    raise Failure("%s ended (status %s) while waiting for %s" %
                                  (name, child.returncode, what))
            if time.monotonic() > deadline:
                raise Failure("no %s within %d s" % (what, seconds))
            time.sleep(0.05)

    def up(self):
        missing = [p for p in PROGRAMS if not os.access(p, os.X_OK)]
        if missing:
            raise Failure("missing (scripts/install-deps.sh installs them): " + " ".join(missing))
        check = subprocess.run(["/usr/bin/python3", "-c", "import pyatspi"],
                               capture_output=True)
        if check.returncode != 0:
            raise Failure("python3-pyatspi is missing (scripts/install-deps.sh installs it)")
        bus = self.start("dbus", ["/usr/bin/dbus-daemon", "--session", "--nofork",
                                  "--nopidfile", "--address=" + self.bus_address,
                                  "--print-address=1"], stdout=subprocess.PIPE)
        if Lines(bus.stdout).read_line(10) is None:
            raise Failure("the session bus did not start")
        self.start("pipewire", ["/usr/bin/pipewire"])
        self.wait_for("PipeWire socket",
                      lambda: os.path.exists(os.path.join(self.runtime, "pipewire-0")), 15)
        self.start("wireplumber", ["/usr/bin/wireplumber"])
        self.start("mutter", ["/usr/bin/mutter", "--wayland", "--headless", "--no-x11",
                              "--virtual-monitor", "1280x800",
                              "--wayland-display=" + DISPLAY_NAME])
        self.wait_for("Wayland display",
                      lambda: os.path.exists(os.path.join(self.runtime, DISPLAY_NAME)), 30)
        # Line-buffered, so that each key is in the log once it arrived.
        self.start("wev", ["/usr/bin/stdbuf", "-oL", "/usr/bin/wev"],
                   stdout=open(self.wev_log, "wb"))
        self.wait_for("focused wev window", lambda: "activated" in self.wev_text(), 15)

    def wev_text(self):
        try:
            with open(self.wev_log, encoding="utf-8", errors="replace") as log:
                return log.read()
        except FileNotFoundError:
            return ""

    def pressed_keys(self):
        """The keysym names of the presses wev received, in order."""
        return re.findall(r"state: 1 \(pressed\)\n\s+sym: (\S+)", self.wev_text())

    def answer(self, answer):
        return subprocess.Popen(["/usr/bin/python3", os.path.abspath(__file__), "--answer",
                                 answer], env=self.env, stdout=subprocess.PIPE,
                                stderr=subprocess.STDOUT)

    def backend_pid(self):
        """The process of the desktop's portal backend; None while there is none."""
        try:
            import dbus
            bus = dbus.bus.BusConnection(self.bus_address)
            try:
                daemon = bus.get_object("org.freedesktop.DBus", "/org/freedesktop/DBus")
                return int(daemon.GetConnectionUnixProcessID(
                    PORTAL_BACKEND, dbus_interface="org.freedesktop.DBus"))
            finally:
                bus.close()
        except Exception:
            return None

    def bus_pids(self):
        """The processes on the session bus: the portals that D-Bus activation
        started, which are not our children."""
        try:
            import dbus
            bus = dbus.bus.BusConnection(self.bus_address)
            daemon = bus.get_object("org.freedesktop.DBus", "/org/freedesktop/DBus")
            pids = set()
            for name in daemon.ListNames(dbus_interface="org.freedesktop.DBus"):
                if name.startswith(":"):
                    try:
                        pids.add(int(daemon.GetConnectionUnixProcessID(
                            name, dbus_interface="org.freedesktop.DBus")))
                    except dbus.exceptions.DBusException:
                        pass
            bus.close()
            return pids - {os.getpid()} - {c.pid for _, c in self.children}
        except Exception:
            return set()

    def down(self):
        activated = self.bus_pids()
        for pid in activated:
            try:
                os.kill(pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
        for _, child in reversed(self.children):
            if child.poll() is None:
                child.terminate()
                try:
                    child.wait(10)
                except subprocess.TimeoutExpired:
                    child.kill()
                    child.wait()
        deadline = time.monotonic() + 5
        for pid in activated:
            while time.monotonic() < deadline:
                try:
                    os.kill(pid, 0)
                except ProcessLookupError:
                    break
                time.sleep(0.05)
            else:
                try:
                    os.kill(pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
        # The document portal mounts its file system in the runtime folder.
        documents = os.path.join(self.runtime, "doc")
        if os.path.ismount(documents):
            subprocess.run(["fusermount3", "-u", "-z", documents], capture_output=True)
        if not os.path.ismount(documents):
            shutil.rmtree(self.root, ignore_errors=True)

    def log_tails(self):
        out = []
        for name in sorted(os.listdir(self.logs)):
            with open(os.path.join(self.logs, name), "rb") as log:
                lines = log.read().decode("utf-8", "replace").splitlines()[-15:]
            out.append("--- %s\n%s" % (name, "\n".join(lines)))
        return "\n".join(out)


# ---------------------------------------------------------------------------
# The program on that desktop.

class Run:
    """One start of the program in its terminal mode with the portal's keys."""

    def __init__(self, desktop, key_pair=None):
        self.desktop = desktop
        self.port = free_port()
        command = [desktop.program, "--headless", "--keys", "portal", "--port", str(self.port)]
        if key_pair:
            command += ["--key-pair", key_pair]
        self.stderr_path = os.path.join(desktop.logs, "clickvane-%d.err" % self.port)
        self.child = subprocess.Popen(command, env=desktop.env, stdin=subprocess.DEVNULL,
                                      stdout=subprocess.PIPE,
                                      stderr=open(self.stderr_path, "wb"))
        self.out = Lines(self.child.stdout)
        self.secret = None
        self.taps = 0

    def stderr(self):
        with open(self.stderr_path, encoding="utf-8", errors="replace") as err:
            return err.read()

    def wait_for_address(self):
        # The address (or, without a network, the path with the secret) is
        # printed once the key backend is open.
        deadline = time.monotonic() + 60
        printed = []
        while self.secret is None:
            line = self.out.read_line(max(0, deadline - time.monotonic()))
            if line is None:
                raise Failure("no address printed: %r; standard error:\n%s" %
                              (printed, self.stderr()))
            printed.append(line)
            match = (re.search(r"http://[^/\s]+:%d(/[A-Za-z0-9]+)/" % self.port, line) or
                     re.search(r"\((/[A-Za-z0-9]+)/\)", line))
            if match:
                self.secret = match.group(1)

    def tap(self, key):
        """One tap of the phone's page: "next", "previous", "black", "start" or
        "end". The answer comes once the key is pressed. "/2.html" instead is
        the first page's down arrow, pressed at the command timer's next tick
        (every build has it, so figures compare across builds)."""
        self.taps += 1
        route = key if key.startswith("/") else "/press?key=%s&tap=wl%d-%d" % (
            key, self.port, self.taps)
        url = "http://127.0.0.1:%d%s%s" % (self.port, self.secret, route)
        try:
            with urllib.request.urlopen(url, timeout=10) as response:
                status = response.status
        except urllib.error.HTTPError as error:
            status = error.code
        if status != 204:
            raise Failure("tap %s answered %d" % (key, status))

    def stop(self):
        if self.child.poll() is None:
            self.child.send_signal(signal.SIGINT)
        try:
            return self.child.wait(15)
        except subprocess.TimeoutExpired:
            self.child.kill()
            self.child.wait()
            raise Failure("the program did not end on SIGINT")


def wait_for_keyboard_focus(desktop, since, what):
    """Waits until wev holds the keyboard focus again after the approval, as
    the slide show would when the user picks up the phone: the dialog that
    had it may close slowly on a busy machine. The keyboard of a session that
    is never announced before a key never gets there, which fails here."""
    deadline = time.monotonic() + 10
    while True:
        focus = re.findall(r"wl_keyboard\] (enter|leave):", desktop.wev_text()[since:])
        if focus and focus[-1] == "enter":
            return
        if time.monotonic() > deadline:
            raise Failure("%s: wev was not given the keyboard after the approval" % what)
        time.sleep(0.05)


def tap_and_expect(desktop, run, key, keysym, what):
    """One tap, and wev receives exactly one press of `keysym` for it."""
    before = len(desktop.pressed_keys())
    run.tap(key)
    deadline = time.monotonic() + 5
    while len(desktop.pressed_keys()) == before and time.monotonic() < deadline:
        time.sleep(0.05)
    time.sleep(0.1)  # a second press for the same tap would be a fault too
    got = desktop.pressed_keys()[before:]
    if got != [keysym]:
        raise Failure("%s: wev received %s, expected %s" % (what, got, [keysym]))


def check_cancel(desktop):
    run = Run(desktop)
    answer = desktop.answer("cancel")
    answered = answer.wait(60)
    try:
        status = run.child.wait(30)
    except subprocess.TimeoutExpired:
        run.stop()
        raise Failure("the program did not end after the dialog was cancelled")
    if answered != 0:
        raise Failure("cancelling the dialog: " + answer.stdout.read().decode())
    if status != 1:
        raise Failure("after cancel the program ended with %d, not 1" % status)
    wanted = "the desktop refused keyboard control at Start (the user cancelled)"
    if wanted not in run.stderr():
        raise Failure("after cancel, standard error lacks %r:\n%s" % (wanted, run.stderr()))
    print("cancel: exit status 1, %r" % wanted)


def one_start(desktop, start, pair, token):
    """One start of the program, approved and tapped; the number of taps."""
    previous, following = KEY_PAIRS[pair]
    since = len(desktop.wev_text())
    run = Run(desktop, pair)
    try:
        # Every start asks again: this desktop hands out no restore token.
        answer = desktop.answer("share")
        if answer.wait(60) != 0:
            raise Failure("start %d: %s" % (start + 1, answer.stdout.read().decode()))
        run.wait_for_address()
        wait_for_keyboard_focus(desktop, since, "start %d" % (start + 1))
        # The first tap comes right after the approval.
        taps = [("next", following), ("previous", previous), ("next", following)]
        if start < len(KEY_PAIRS):
            taps += SHOW_KEYS
        for number, (key, keysym) in enumerate(taps, 1):
            tap_and_expect(desktop, run, key, keysym,
                           "start %d (%s), tap %d" % (start + 1, pair, number))
    finally:
        status = run.stop()
    if status != 0:
        raise Failure("start %d ended with %d:\n%s" % (start + 1, status, run.stderr()))
    if os.path.exists(token):
        raise Failure("a restore token was kept, though this desktop gives none")
    return len(taps)


def check_first_taps(desktop):
    token = os.path.join(desktop.env["XDG_CONFIG_HOME"], "clickvane", "portal-restore-token")
    pairs = list(KEY_PAIRS)
    retried = False
    for start in range(FIRST_TAP_STARTS):
        pair = pairs[start % len(pairs)]
        backend = desktop.backend_pid()
        try:
            taps = one_start(desktop, start, pair, token)
        except Failure as failure:
            # On a busy machine GNOME 43's portal backend sometimes dies
            # while it finishes a Start (a GLib assertion on a missing object
            # path in its log): the desktop's fault, met once a run at most.
            if retried or backend is None or desktop.backend_pid() == backend:
                raise
            retried = True
            print("start %d: %s ended during the start (%s); starting once more" %
                  (start + 1, PORTAL_BACKEND, str(failure).splitlines()[0]))
            taps = one_start(desktop, start, pair, token)
        print("start %d (%s): the first tap and %d more arrived" % (start + 1, pair, taps - 1))


def count_first_taps(desktop, starts):
    arrived = 0
    for start in range(starts):
        seen = len(desktop.wev_text())
        run = Run(desktop)
        try:
            answer = desktop.answer("share")
            if answer.wait(60) != 0:
                raise Failure("start %d: %s" % (start + 1, answer.stdout.read().decode()))
            run.wait_for_address()
            try:
                tap_and_expect(desktop, run, "/2.html", "Down", "first tap")
                arrived += 1
            except Failure as failure:
                print("start %d: %s; wev since the approval:\n%s" %
                      (start + 1, failure, desktop.wev_text()[seen:]))
        finally:
            run.stop()
    print("first taps: %d of %d arrived" % (arrived, starts))


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--answer":
        return answer_dialog(sys.argv[2])
    counting = len(sys.argv) == 4 and sys.argv[1] == "--count-first-taps"
    if len(sys.argv) != 2 and not counting:
        print(__doc__, file=sys.stderr)
        return 2
    desktop = Desktop(sys.argv[-1])
    try:
        desktop.up()
        if counting:
            count_first_taps(desktop, int(sys.argv[2]))
            return 0
        check_cancel(desktop)
        check_first_taps(desktop)
        return 0
    except Failure as failure:
        print("FAILED: %s\n%s" % (failure, desktop.log_tails()), file=sys.stderr)
        return 1
    finally:
        desktop.down()


if __name__ == "__main__":
    sys.exit(main())
