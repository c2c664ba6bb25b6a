"""A flood of input: ten thousand keys, mouse reports and typed text written into the
viewer's terminal as fast as it takes them. Afterwards the list is intact, the viewer
answers at once, and its memory has not grown. Prints the figures it measured."""

import fcntl
import os
import random
import select
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import session_pty as pt  # noqa: E402

# Keys the main list moves on, or ignores: none opens a window or ends the viewer (the log
# is the only file, so Left and Right, next and previous file, do nothing).
KEYS = [pt.KEYS[k] for k in ("Up", "Down", "PgUp", "PgDn", "Home", "End", "Ctrl-Home",
                              "Ctrl-End", "Left", "Right")] + [
    b"\x1bOA", b"\x1b[1;2A", b"\x1b[1;2B", b"\x1b[1;5A", b"\x1b[1;3B", b"\x1b[5;5~", b"\x1b[6;5~",
    b"\x1b[2~", b"\x1b[3~",                                       # Ins, Del
    b"\x1bOS", b"\x1b[15~", b"\x1b[19~", b"\x1b[23~", b"\x1b[24~",  # F4 F5 F8 F11 F12
    b"\x1b[1;2P", b"\x1b[1;2R", b"\x1b[21;2~", b"\x1b[23;2~",      # Shift-F1 F3 F10 F11
    b"\x1b[1;5P", b"\x1b[1;5R", b"\x1b[18;5~", b"\x1b[20;5~",      # Ctrl-F1 F3 F7 F9
    b"\x1b[1;3P", b"\x1b[1;3Q", b"\x1b[20;3~", b"\x1b[21;3~",      # Alt-F1 F2 F9 F10
    b"\x1b[1;6S", b"\x1b[15;7~",
]
TEXT = [b"a", b"W", b"7", b"~", b"\xd0\xb6", b"\xd0\x81", b"\xe2\x94\x80", b"\xe2\x82\xac"]


def mouse(generator):
    """One self-contained mouse piece: nothing is left held after it."""
    row = generator.randrange(1, 24)
    column = generator.randrange(0, 79)
    kind = generator.randrange(5)
    if kind == 0:  # motion, no button
        return b"\x1b[<35;%d;%dM" % (column + 1, row + 1)
    if kind == 1:  # Ctrl + click: no command of the list
        return b"\x1b[<16;%d;%dM\x1b[<16;%d;%dm" % (column + 1, row + 1, column + 1, row + 1)
    if kind == 2:  # the wheel
        return b"\x1b[<%d;%d;%dM" % (64 + generator.randrange(2), column + 1, row + 1)
    # On the scroll bar: a click on an arrow or the track, or a drag along it.
    top, bottom = generator.randrange(2, 23), generator.randrange(2, 23)
    if kind == 3:
        return pt.sgr_press(top, 79) + pt.sgr_release(top, 79)
    return pt.sgr_press(top, 79) + pt.sgr_drag(bottom, 79) + pt.sgr_release(bottom, 79)


def flood_bytes(count, seed):
    generator = random.Random(seed)
    pieces = []
    for _ in range(count):
        kind = generator.randrange(10)
        if kind < 5:
            pieces.append(generator.choice(KEYS))
        elif kind < 8:
            pieces.append(mouse(generator))
        else:
            pieces.append(generator.choice(TEXT))
    return b"".join(pieces)


def write_all(t, data):
    """Writes as fast as the terminal takes it, reading the viewer's output meanwhile so
    neither side blocks the other. Fails if the viewer stops reading for WAIT seconds."""
    flags = fcntl.fcntl(t.fd, fcntl.F_GETFL)
    fcntl.fcntl(t.fd, fcntl.F_SETFL, flags | os.O_NONBLOCK)
    try:
        at = 0
        progress = time.monotonic()
        while at < len(data):
            readable, writable, _ = select.select([t.fd], [t.fd], [], 0.5)
            if readable:
                t.pump(0)
            if writable:
                try:
                    at += os.write(t.fd, data[at:at + 4096])
                    progress = time.monotonic()
                except BlockingIOError:
                    pass
            if time.monotonic() - progress > pt.WAIT:
                raise AssertionError("the viewer stopped reading after %d of %d bytes; screen:\n%s"
                                     % (at, len(data), t.dump()))
    finally:
        fcntl.fcntl(t.fd, fcntl.F_SETFL, flags)


class Load(pt.ViewerTest):
    def test_ten_thousand_inputs(self):
        path = self.dir.file("a.vlg")
        pt.mklog(path, 3000)
        before = pt.fingerprint(path)
        t = self.start([path])
        t.wait_text(24, "F10Exit")
        # A first, smaller flood brings in whatever is made on first use.
        write_all(t, flood_bytes(1000, 1))
        t.wait_quiet(0.5)
        rss_before = pt.rss_kib(t.pid)

        data = flood_bytes(10000, 2)
        begin = time.monotonic()
        write_all(t, data)
        written = time.monotonic()
        t.wait_quiet(0.5)
        settled = time.monotonic() - 0.5
        rss_after = pt.rss_kib(t.pid)

        self.assertEqual(pt.list_problems(t), [])
        self.assertTrue(t.line(0).strip().endswith("a.vlg"), t.dump())
        self.assertEqual(t.line(23)[0], "╚")
        # Still following keys: the newest record, highlighted on the last line.
        t.key("Ctrl-End")
        t.key("Up")
        t.key("Down")
        t.wait_for(lambda: t.attr(22, 5).bg != t.attr(21, 5).bg and "│" in t.line(22),
                   "the last record highlighted")

        t.wait_quiet(0.3)
        esc = time.monotonic()
        t.key("Esc")
        self.assertExitCode(t, 0)
        ended = time.monotonic() - esc
        self.assertRestored(t)
        self.assertEqual(pt.fingerprint(path), before)

        print("\nflood: %d bytes written in %.2f s, settled %.2f s after; Esc to exit %.3f s; "
              "VmRSS %d -> %d KiB" % (len(data), written - begin, settled - written, ended,
                                       rss_before, rss_after), file=sys.stderr)
        self.assertLess(ended, 5.0, "Esc took %.2f s to end the viewer" % ended)
        if not pt.sanitized():  # sanitizer runtimes keep freed memory for their checks
            self.assertLess(rss_after - rss_before, 512, "VmRSS grew from %d to %d KiB"
                            % (rss_before, rss_after))


if __name__ == "__main__":
    pt.main()
