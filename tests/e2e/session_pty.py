"""Runs the built vlgview in a pseudo-terminal under pyte, for the end-to-end tests and
the terminal benchmark: start, send what an xterm sends, wait for the screen, end.

Waits are for screen content, with generous time-outs; nothing here asserts a timing.
"""

import fcntl
import os
import pty
import re
import select
import signal
import struct
import subprocess
import sys
import tempfile
import termios
import time
import unittest

import pyte

# Absolute: a viewer started in another folder (cwd) must still be found.
BINARY_DIR = os.path.abspath(os.environ.get(
    "VLG_BINARY_DIR", os.path.join(os.path.dirname(__file__), "..", "..", "build")))
VLGVIEW = os.path.join(BINARY_DIR, "vlgview")
MKLOG = os.path.join(BINARY_DIR, "mklog")

WAIT = 30.0  # seconds: a loaded two-core machine is slow, never this slow

# What an xterm sends.
ESC = b"\x1b"
KEYS = {
    "F1": b"\x1bOP", "F2": b"\x1bOQ", "F3": b"\x1bOR", "F4": b"\x1bOS",
    "F5": b"\x1b[15~", "F6": b"\x1b[17~", "F7": b"\x1b[18~", "F8": b"\x1b[19~",
    "F9": b"\x1b[20~", "F10": b"\x1b[21~",
    "Shift-F7": b"\x1b[18;2~", "Alt-F7": b"\x1b[18;3~", "Alt-F3": b"\x1b[1;3R",
    "Alt-F6": b"\x1b[17;3~", "Alt-X": b"\x1bx", "Alt-0": b"\x1b0",
    "Up": b"\x1b[A", "Down": b"\x1b[B", "Right": b"\x1b[C", "Left": b"\x1b[D",
    "PgUp": b"\x1b[5~", "PgDn": b"\x1b[6~", "Home": b"\x1b[H", "End": b"\x1b[F",
    "Ctrl-Home": b"\x1b[1;5H", "Ctrl-End": b"\x1b[1;5F",
    "Enter": b"\r", "Tab": b"\t", "Esc": b"\x1b",
}

# Sequences pyte doesn't know and would print as text: device control strings, the
# keyboard-protocol push/pop/query, the cursor style.
_UNKNOWN = re.compile(rb"\x1bP.*?\x1b\\|\x1b\[[<>=?][0-9;]*u|\x1b\[[0-9]* q", re.S)
_COMPLETE = re.compile(rb"\x1b(\[[0-?]*[ -/]*[@-~]|P.*?\x1b\\|\][^\x07\x1b]*(\x07|\x1b\\)|[^\[P\]])", re.S)


def sgr_press(row, column, button=0):
    """A mouse press at a 0-based cell, as SGR reports it (1-based)."""
    return b"\x1b[<%d;%d;%dM" % (button, column + 1, row + 1)


def sgr_release(row, column, button=0):
    return b"\x1b[<%d;%d;%dm" % (button, column + 1, row + 1)


def sgr_drag(row, column, button=0):
    return b"\x1b[<%d;%d;%dM" % (button + 32, column + 1, row + 1)


def sgr_tap(row, column, button=0):
    """Press and release together, as a terminal reports a quick click in one read.
    button may carry the modifier bits: +4 Shift, +8 Alt, +16 Ctrl."""
    return sgr_press(row, column, button) + sgr_release(row, column, button)


def sgr_wheel(row, column, down=True):
    """One notch of the wheel over a cell."""
    return b"\x1b[<%d;%d;%dM" % (65 if down else 64, column + 1, row + 1)


START = 899510400  # 1998-07-04 00:00:00 UTC


def session(node, type_=6, net=5020, zone=2, point=0, duration=125, sent=0, received=0,
            domain=b"fidonet", when=None):
    """One session record; records are a minute apart unless when is given."""
    return ("session", when, struct.pack("<BHHHHBBBIIIIIII17s", type_, zone, net, node, point, 2, 3,
                                          0, duration, sent, received, 0, 0, 0, 0, domain))


def event(type_, duration=0, when=None):
    body = struct.pack("<BI", type_, duration) if type_ <= 4 else struct.pack("<B", type_)
    return ("event", when, body)


def log_bytes(records, start=START):
    out = bytearray()
    for i, (_, when, body) in enumerate(records):
        out += struct.pack("<I", start + 60 * i if when is None else when) + body
    return bytes(out)


def write_log(path, records, append=False, start=START):
    with open(path, "ab" if append else "wb") as f:
        f.write(log_bytes(records, start))


def log_records(path):
    """The whole records of the log at path, decoded from the format here: (time, type,
    body) for each, the body as it follows the header."""
    with open(path, "rb") as f:
        data = f.read()
    at = 0
    while at + 5 <= len(data):
        when, type_ = struct.unpack_from("<IB", data, at)
        size = 4 if type_ <= 4 else 56 if type_ in (5, 6) else 1 if type_ == 254 else 0
        if at + 5 + size > len(data):
            return
        yield when, type_, data[at + 5:at + 5 + size]
        at += 5 + size


def mklog(path, count, share=0.6, seed=1, peers=None):
    """Writes a sample log with the project's own generator: a node's life, or with peers
    its number of links (0: every session's address drawn at random)."""
    import subprocess

    extra = [] if peers is None else ["--peers", str(peers)]
    subprocess.run([MKLOG, str(count), str(share), str(seed), path] + extra, check=True,
                   stdout=subprocess.DEVNULL)


class Terminal:
    """The viewer on a pseudo-terminal of rows x columns, its output kept whole in raw."""

    def __init__(self, args, rows=25, columns=80, env=None, binary=VLGVIEW, cwd=None,
                 keep_slave=False, kitty=False):
        """keep_slave: this side keeps the terminal's slave end open too, so its modes
        (termios) can be read while and after the viewer runs; the child dumps no core.
        kitty: answer the keyboard-protocol query as a terminal that speaks it."""
        self.rows = rows
        self.columns = columns
        self.screen = pyte.Screen(columns, rows)
        self.screen.write_process_input = self._answer
        self.stream = pyte.ByteStream(self.screen)
        self.raw = bytearray()
        self._fed = 0
        self.status = None
        self.slave = None
        self.kitty = kitty
        self._query_scan = 0
        environment = dict(os.environ)
        environment.update({"TERM": "xterm-256color", "LANG": "C.UTF-8", "LC_ALL": "C.UTF-8",
                            "TZ": "UTC"})
        environment.pop("COLORTERM", None)
        environment.pop("TMUX", None)
        if env:
            environment.update(env)
        if keep_slave:
            pid, fd = self._fork_keeping_slave(rows, columns)
        else:
            pid, fd = pty.fork()
        if pid == 0:
            try:
                # As a shell starts a foreground job: Python ignores SIGPIPE and SIGXFSZ, a
                # shell without job control SIGINT and SIGQUIT for its background, and exec
                # would pass that on.
                for sig in (signal.SIGPIPE, signal.SIGXFSZ, signal.SIGINT, signal.SIGQUIT):
                    signal.signal(sig, signal.SIG_DFL)
                if cwd:
                    os.chdir(cwd)
                fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, 0, 0))
                os.execve(binary, [binary] + list(args), environment)
            finally:
                os._exit(127)
        self.pid = pid
        self.fd = fd
        fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, 0, 0))

    def _fork_keeping_slave(self, rows, columns):
        import resource

        master, slave = os.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, 0, 0))
        self.termios_before = termios.tcgetattr(slave)
        pid = os.fork()
        if pid == 0:
            try:
                os.close(master)
                os.setsid()
                fcntl.ioctl(slave, termios.TIOCSCTTY, 0)
                for fd in (0, 1, 2):
                    os.dup2(slave, fd)
                if slave > 2:
                    os.close(slave)
                resource.setrlimit(resource.RLIMIT_CORE, (0, 0))
            except BaseException:
                os._exit(127)
            return 0, -1
        self.slave = slave
        return pid, master

    def termios_now(self):
        """The terminal's modes as the slave end reads them (keep_slave only)."""
        return termios.tcgetattr(self.slave)

    # ---- output --------------------------------------------------------------------

    def _answer(self, text):
        try:
            os.write(self.fd, text.encode())
        except OSError:
            pass

    def _answer_kitty(self):
        # Before pyte sees the bytes: the reply must come ahead of the device attributes.
        query = b"\x1b[?u"
        while True:
            at = self.raw.find(query, self._query_scan)
            if at < 0:
                self._query_scan = max(self._query_scan, len(self.raw) - len(query) + 1)
                return
            self._query_scan = at + len(query)
            self._answer("\x1b[?0u")

    def _feed(self):
        if self.kitty:
            self._answer_kitty()
        data = bytes(self.raw[self._fed:])
        cut = data.rfind(ESC)
        if cut >= 0 and not _COMPLETE.match(data, cut):
            data = data[:cut]  # the rest of that sequence is still on its way
        self._fed += len(data)
        self.stream.feed(_UNKNOWN.sub(b"", data))

    def pump(self, timeout=0.05):
        """Reads what the viewer wrote within timeout; False once it closed the terminal."""
        ready, _, _ = select.select([self.fd], [], [], timeout)
        if not ready:
            return True
        try:
            data = os.read(self.fd, 65536)
        except OSError:
            data = b""
        if not data:
            return False
        self.raw += data
        self._feed()
        return True

    def wait_for(self, predicate, what="the screen", timeout=WAIT):
        deadline = time.monotonic() + timeout
        while True:
            if predicate():
                return
            if time.monotonic() > deadline:
                raise AssertionError("timed out waiting for %s; screen:\n%s" % (what, self.dump()))
            if not self.pump(0.05) and not predicate():
                raise AssertionError("viewer ended while waiting for %s; screen:\n%s"
                                     % (what, self.dump()))

    def wait_text(self, row, text, timeout=WAIT):
        self.wait_for(lambda: text in self.line(row), "%r on row %d" % (text, row), timeout)

    def wait_quiet(self, quiet=0.3, timeout=WAIT):
        """Until nothing has come for quiet seconds: the frame after a key is complete."""
        deadline = time.monotonic() + timeout
        last = len(self.raw)
        calm_since = time.monotonic()
        while time.monotonic() < deadline:
            self.pump(0.05)
            if len(self.raw) != last:
                last = len(self.raw)
                calm_since = time.monotonic()
            elif time.monotonic() - calm_since >= quiet:
                return
        raise AssertionError("output never settled")

    def line(self, row):
        return self.screen.display[row]

    def dump(self):
        return "\n".join("%2d|%s|" % (i, l) for i, l in enumerate(self.screen.display))

    def attr(self, row, column):
        return self.screen.buffer[row][column]

    # ---- input ---------------------------------------------------------------------

    def send(self, data):
        if isinstance(data, str):
            data = KEYS[data] if data in KEYS else data.encode()
        os.write(self.fd, data)

    def key(self, name, then=None):
        """Sends a key and, with then, waits for that (row, text) to show."""
        self.send(name)
        if then:
            self.wait_text(*then)

    def pause(self, seconds):
        """Lets time pass as a user would, reading the output meanwhile."""
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            self.pump(0.01)

    def click(self, row, column, button=0):
        self.send(sgr_press(row, column, button))
        self.send(sgr_release(row, column, button))

    def resize(self, rows, columns, signal_too=True):
        """The terminal takes a new size, as a window resized by hand: the pseudo-terminal's
        size is set (TIOCSWINSZ, on which the kernel sends SIGWINCH to the viewer), and with
        signal_too a SIGWINCH of our own follows, as a second report of the same change."""
        self.rows = rows
        self.columns = columns
        self.screen.resize(rows, columns)
        fcntl.ioctl(self.fd, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, 0, 0))
        if signal_too:
            os.kill(self.pid, signal.SIGWINCH)

    # ---- end -----------------------------------------------------------------------

    def hang_up(self):
        """Closes the terminal under the viewer, as a terminal window closed by hand."""
        os.close(self.fd)
        self.fd = None

    def wait_exit(self, timeout=WAIT):
        """Reads to the end of the output and returns the wait status."""
        deadline = time.monotonic() + timeout
        while self.fd is None and self.status is None and time.monotonic() < deadline:
            pid, status = os.waitpid(self.pid, os.WNOHANG)
            if pid:
                self.status = status
            else:
                time.sleep(0.05)
        while self.status is None and time.monotonic() < deadline:
            if not self.pump(0.05):
                break
            pid, status = os.waitpid(self.pid, os.WNOHANG)
            if pid:
                self.status = status
                self._drain()
                break
        if self.status is None:
            pid, status = os.waitpid(self.pid, 0 if time.monotonic() < deadline else os.WNOHANG)
            if not pid:
                self.kill()
                raise AssertionError("viewer did not end; screen:\n" + self.dump())
            self.status = status
        self._fed_rest()
        return self.status

    def _drain(self):
        """Reads what is left: to the end, or until quiet where our slave end keeps it open."""
        if self.slave is None:
            while self.pump(0.05):
                pass
            return
        while True:
            before = len(self.raw)
            if not self.pump(0.2) or len(self.raw) == before:
                return

    def _fed_rest(self):
        data = bytes(self.raw[self._fed:])
        self._fed = len(self.raw)
        self.stream.feed(_UNKNOWN.sub(b"", data))

    def kill(self):
        try:
            os.kill(self.pid, signal.SIGKILL)
            os.waitpid(self.pid, 0)
        except (ProcessLookupError, ChildProcessError):
            pass

    def close(self):
        if self.status is None:
            self.kill()
        for fd in (self.fd, self.slave):
            if fd is None:
                continue
            try:
                os.close(fd)
            except OSError:
                pass
        self.fd = self.slave = None

    # ---- the terminal given back ----------------------------------------------------

    def private_mode(self, mode):
        return (mode << 5) in self.screen.mode

    def restore_problems(self):
        """What the viewer left switched on, as a list of texts (empty: all given back)."""
        problems = []
        raw = bytes(self.raw)
        for mode in (1049, 1000, 1002, 1003, 1006, 1015, 2004, 1004, 2026):
            on = raw.rfind(b"\x1b[?%dh" % mode)
            off = raw.rfind(b"\x1b[?%dl" % mode)
            if on > off:
                problems.append("mode %d left set" % mode)
            if self.private_mode(mode):
                problems.append("pyte: mode %d set" % mode)
        pushes = len(re.findall(rb"\x1b\[>[0-9]*u", raw))
        pops = sum(int(n or b"1") for n in re.findall(rb"\x1b\[<([0-9]*)u", raw))
        if pushes > pops:
            problems.append("keyboard protocol pushed %d times, popped %d" % (pushes, pops))
        if self.screen.cursor.hidden:
            problems.append("cursor hidden")
        return problems


# One record's line in the list, as the 78 columns inside the frame show it.
LIST_LINE = re.compile(
    r"^ (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) [ 0-9][0-9] [0-9]{2}:[0-9]{2}:[0-9]{2}"
    r" │ [A-Za-z ]{4} │ ([0-9]{2}:[0-9]{2}:[0-9]{2}|\?\?:\?\?:\?\?)"
    r" │ ([0-9]+:[0-9]+/[0-9]+(\.[0-9]+)?|\?\?\?) +│ +[0-9]+ │ +[0-9]+ *$")


def run_without_keys(args, **kwargs):
    """Runs args with standard output on a terminal of its own but no controlling terminal
    and standard input not a terminal, so that no keys can be read; returns the completed
    process (standard error captured) and what it wrote on the terminal."""
    master, slave = os.openpty()
    try:
        run = subprocess.run(args, stdin=subprocess.DEVNULL, stdout=slave,
                             stderr=subprocess.PIPE, timeout=WAIT, start_new_session=True,
                             **kwargs)
    finally:
        os.close(slave)
    shown = b""
    while select.select([master], [], [], 0)[0]:
        try:
            data = os.read(master, 65536)
        except OSError:
            break
        if not data:
            break
        shown += data
    os.close(master)
    return run, shown


def highlighted_row(t):
    """The list row (of a 25-row screen) whose colour differs from the other rows, or None."""
    rows = range(2, 23)
    backgrounds = [t.attr(r, 5).bg for r in rows]
    common = max(set(backgrounds), key=backgrounds.count)
    marked = [r for r, bg in zip(rows, backgrounds) if bg != common]
    return marked[0] if len(marked) == 1 else None


def list_problems(t):
    """List rows (of a 25-row, 80-column screen) that are neither blank nor a record's line."""
    bad = []
    for row in range(2, t.rows - 2):
        text = t.line(row)[1:t.columns - 1]
        if text.strip() and not LIST_LINE.match(text):
            bad.append("row %d: %r" % (row, text))
    return bad


def fingerprint(path):
    """A log's bytes and modification time: what the viewer must never change."""
    import hashlib

    with open(path, "rb") as f:
        return (hashlib.sha256(f.read()).hexdigest(), os.stat(path).st_mtime_ns)


def proc_number(pid, name, field):
    """The number after field in /proc/PID/NAME ("status", "io")."""
    with open("/proc/%d/%s" % (pid, name)) as f:
        for line in f:
            if line.startswith(field):
                return int(line.split()[1])
    raise AssertionError("no %s in /proc/%d/%s" % (field, pid, name))


def rss_kib(pid):
    return proc_number(pid, "status", "VmRSS:")


def sanitized(binary=None):
    """Whether the viewer was built with a sanitizer (slower, and with memory of its own)."""
    with open(binary or VLGVIEW, "rb") as f:
        data = f.read()
    return b"__asan_init" in data or b"__tsan_init" in data


class TempDir:
    def __init__(self):
        self.path = tempfile.mkdtemp(prefix="vlgview-e2e-")

    def file(self, name):
        return os.path.join(self.path, name)

    def cleanup(self):
        import shutil

        shutil.rmtree(self.path, ignore_errors=True)


class ViewerTest(unittest.TestCase):
    """Gives each test a scratch directory and ends any viewer it leaves running."""

    def setUp(self):
        self.dir = TempDir()
        self.terminals = []

    def tearDown(self):
        for t in self.terminals:
            t.close()
        self.dir.cleanup()

    def start(self, args, rows=25, columns=80, **kwargs):
        t = Terminal(args, rows, columns, **kwargs)
        self.terminals.append(t)
        return t

    def log(self, name, count, share=0.6, seed=1):
        path = self.dir.file(name)
        mklog(path, count, share, seed)
        return path

    def assertRestored(self, t):
        self.assertEqual(t.restore_problems(), [])

    def assertExitCode(self, t, code):
        status = t.wait_exit()
        self.assertTrue(os.WIFEXITED(status), "status %r" % status)
        self.assertEqual(os.WEXITSTATUS(status), code)


def main():
    if not os.access(VLGVIEW, os.X_OK) or not os.access(MKLOG, os.X_OK):
        print("vlgview or mklog not built in %s" % BINARY_DIR, file=sys.stderr)
        sys.exit(1)
    unittest.main(verbosity=2)
