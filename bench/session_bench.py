#!/usr/bin/python3
"""Figures of the whole program in a pseudo-terminal (pyte as the terminal): the time from
start to the first complete screen of a 1,000,000-record log, the time from a key to the
updated screen (Down, PgDn, a search over every record), and the bytes sent to the
terminal per Down inside the window, per one-line scroll and per PgDn on 80x25, and per
one-line scroll on 200x60 too; the time and bytes of the repaint after a resize to 80x25
and to 200x60.

A one-line scroll is set beside what the plain use of a scroll region costs: the list
moved up one line in a region, then the cells that differ from the moved screen, each
run of them reached by a cursor move, each change of colour by an SGR.

  bench/session_bench.py [--tsv] [--log PATH] [--big PATH] [BUILD_DIR]
      BUILD_DIR  where vlgview and mklog are (default: $VLG_BINARY_DIR, else build/bench)
      --log      a 1,000,000-record log to use (default: one written with mklog)
      --big      a 10,000,000-record log: the first screen and the memory after F2 on it too
      --tsv      figure<TAB>value lines, for bench/run

The first screens are set beside `cat LOG > /dev/null` of the same log, its process start
included as the viewer's is, idle and under load (a busy process for each CPU): both are
started the same way, and the viewer's output is
only looked through for the end of its first frame, not parsed (pyte would add more than
the start-up itself).

The repaint after a resize is timed to the last byte of it, which too is parsed only
afterwards. Other times include the pseudo-terminal and pyte's parsing on this side; they
are printed, never judged.
"""

import argparse
import contextlib
import fcntl
import os
import select
import statistics
import struct
import subprocess
import sys
import termios
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
ARGS = argparse.ArgumentParser()
ARGS.add_argument("--tsv", action="store_true")
ARGS.add_argument("--log")
ARGS.add_argument("--big")
ARGS.add_argument("build", nargs="?")
OPTIONS = ARGS.parse_args()
if OPTIONS.build:
    os.environ["VLG_BINARY_DIR"] = os.path.abspath(OPTIONS.build)
os.environ.setdefault("VLG_BINARY_DIR", os.path.join(ROOT, "build", "bench"))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
import session_pty as pt  # noqa: E402

RECORDS = 1000000
BIG_RECORDS = 10000000
ROUNDS = 20


def complete(t):
    """The list, its frame and the key bar are all drawn, the wait box gone."""
    return ("F10Exit" in t.line(24) and "│" in t.line(22) and "Wait..." not in t.line(11)
            and t.line(23).startswith("╚"))


highlighted_row = pt.highlighted_row


def timed(t, data, done):
    start = time.perf_counter()
    t.send(data)
    t.wait_for(done, "the screen after the key")
    return time.perf_counter() - start


def time_to_exit(t, data):
    """From the key to the process's end, answering the terminal's queries meanwhile."""
    start = time.perf_counter()
    t.send(data)
    while True:
        t.pump(0.001)
        pid, status = os.waitpid(t.pid, os.WNOHANG)
        if pid:
            t.status = status
            return time.perf_counter() - start


def settled_bytes(t, data):
    t.wait_quiet(0.15)
    before = len(t.raw)
    t.send(data)
    t.wait_quiet(0.15)
    return len(t.raw) - before


def screen_cells(t):
    return [[(c.data, c.fg, c.bg) for c in (t.attr(r, x) for x in range(t.columns))]
            for r in range(t.rows)]


def scroll_reference(before, after):
    """Bytes of the list (rows 2 to rows-3) scrolled up one line in a scroll region and
    the cells that differ afterwards: the row that comes in is blank in the list's colours.
    """
    rows = len(before)
    moved = [list(row) for row in before]
    moved[2:rows - 3] = before[3:rows - 2]
    moved[rows - 3] = [(" ",) + before[2][1][1:]] * len(before[0])
    total = len(b"\x1b[?2026h\x1b[?2026l") + len(b"\x1b[3;%dr\x1b[S\x1b[r" % (rows - 2))
    colours = None
    for r, (old, new) in enumerate(zip(moved, after)):
        at = None  # the column the cursor is at on this row
        for x, cell in enumerate(new):
            if cell == old[x]:
                continue
            if at != x:
                move = len("\x1b[%d;%dH" % (r + 1, x + 1))
                if at is not None:
                    gap = x - at
                    move = min(move, 3 + (len(str(gap)) if gap > 1 else 0))
                total += move
            if cell[1:] != colours:
                # CSI, two digits for each colour that changed, the separators, "m".
                changed = sum(1 for c, o in zip(cell[1:], colours or (None, None)) if c != o)
                total += 3 + 3 * changed - 1
                colours = cell[1:]
            total += len(cell[0].encode())
            at = x + 1
    return total


def report(name, values, unit, scale=1.0, digits=1):
    values = [v * scale for v in values]
    if OPTIONS.tsv:
        print("%s\t%.*f %s median (%.*f to %.*f, n=%d)"
              % (name, digits, statistics.median(values), unit, digits, min(values), digits,
                 max(values), len(values)))
    else:
        print("%-52s median %10.2f %s   min %10.2f   max %10.2f   (n=%d)"
              % (name, statistics.median(values), unit, min(values), max(values), len(values)))
    sys.stdout.flush()


def one_line_scrolls(t):
    """Down on the window's last line: the list scrolls by one line."""
    sent = []
    reference = []
    for _ in range(ROUNDS):
        t.wait_quiet(0.15)
        before = screen_cells(t)
        sent.append(settled_bytes(t, pt.KEYS["Down"]))
        reference.append(scroll_reference(before, screen_cells(t)))
    size = "%dx%d" % (t.columns, t.rows)
    report("bytes per one-line scroll (Down on the last line), " + size, sent, "B")
    report("one-line scroll, scroll region + changed cells, " + size, reference, "B")
    report("one-line scroll / scroll region + changed cells, " + size,
           [s / r for s, r in zip(sent, reference)], "x", digits=2)


def laid_out(t):
    """The layout of the terminal's present size is on the screen, the wait box gone."""
    rows = t.rows
    bottom = t.line(rows - 2)
    return ("F10Exit" in t.line(rows - 1) and bottom.startswith("╚") and bottom.endswith("╝")
            and t.line(1).endswith("╗") and "Wait..." not in t.line(11))


def last_byte_before_quiet(t, quiet=0.15):
    """Reads the viewer's bytes, unparsed, until nothing has come for quiet seconds; the
    time the last of them came. The screen model is fed afterwards, so that its parsing
    is not in the figure."""
    last = time.perf_counter()
    while True:
        ready, _, _ = select.select([t.fd], [], [], quiet)
        if not ready:
            break
        data = os.read(t.fd, 65536)
        if not data:
            break
        t.raw += data
        last = time.perf_counter()
    t._feed()
    return last


def resize_repaints(t, rows, columns, other=(30, 100)):
    """The repaint after the terminal takes the size rows x columns (from another size):
    the time from SIGWINCH to the last byte of the new layout, and the bytes sent."""
    times = []
    sent = []
    for _ in range(ROUNDS // 2):
        t.resize(*other, signal_too=False)
        t.wait_for(lambda: laid_out(t), "the layout of the other size")
        t.wait_quiet(0.15)
        before = len(t.raw)
        start = time.perf_counter()
        t.resize(rows, columns, signal_too=False)
        times.append(last_byte_before_quiet(t) - start)
        if not laid_out(t):
            raise AssertionError("no complete layout after the resize:\n" + t.dump())
        sent.append(len(t.raw) - before)
    size = "%dx%d" % (columns, rows)
    report("resize: SIGWINCH to the last byte of the repaint, " + size, times, "ms", 1000)
    report("bytes of the repaint after a resize to " + size, sent, "B")


def cat_times(path, rounds=15):
    times = []
    for _ in range(rounds):
        begin = time.perf_counter()
        subprocess.run(["cat", path], stdout=subprocess.DEVNULL, check=True)
        times.append(time.perf_counter() - begin)
    return times


def drawn(t):
    """The frame and the key bar are drawn, the wait box gone (an empty list too)."""
    return "F10Exit" in t.line(24) and t.line(23).startswith("╚") and "Wait..." not in t.line(11)


def first_screen_time(path, rows=25, columns=80):
    """Seconds from the viewer's start to the end of its first complete frame: the one that
    clears the screen and draws the key bar ("F10"), up to the end of its synchronized
    output. The bytes are only looked through here, not parsed into a screen, and the
    terminal's device-attributes query is answered as soon as it comes. The viewer is
    started as cat is (subprocess, its terminal as standard input and output), so that
    both times carry the same process start."""
    master, slave = os.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, 0, 0))
    env = dict(os.environ, TERM="xterm-256color", LANG="C.UTF-8", LC_ALL="C.UTF-8", TZ="UTC")
    env.pop("COLORTERM", None)
    env.pop("TMUX", None)
    raw = bytearray()
    answered = 0

    def take():
        """What the viewer sent next, its queries answered; empty once it is gone."""
        nonlocal answered
        ready, _, _ = select.select([master], [], [], 1)
        if not ready:
            return b"" if child.poll() is not None else None
        try:
            data = os.read(master, 65536)
        except OSError:
            return b""
        raw.extend(data)
        while (at := raw.find(b"\x1b[c", answered)) >= 0:
            answered = at + 3
            os.write(master, b"\x1b[?62;22c")
        return data

    begin = time.perf_counter()
    child = subprocess.Popen([pt.VLGVIEW, path], stdin=slave, stdout=slave, stderr=slave,
                             env=env, start_new_session=True)
    os.close(slave)
    done = None
    while done is None and time.perf_counter() - begin < pt.WAIT * 10:
        if take() == b"":
            break
        clear = raw.find(b"\x1b[2J")
        bar = raw.find(b"F10", clear) if clear >= 0 else -1
        if bar >= 0 and raw.find(b"\x1b[?2026l", bar) >= 0:
            done = time.perf_counter() - begin
    os.write(master, pt.KEYS["F10"])
    while take() != b"":
        pass
    child.wait()
    os.close(master)
    if done is None:
        raise RuntimeError("no first screen from %s" % path)
    return done


class BusyProcesses:
    """As many processes as the CPUs this one may use, each spinning on its own, for the
    length of a with block: a machine under full load."""

    def __enter__(self):
        self.children = [subprocess.Popen([sys.executable, "-c", "while True: pass"])
                         for _ in os.sched_getaffinity(0)]
        time.sleep(0.5)  # all of them running
        return len(self.children)

    def __exit__(self, *exc):
        for child in self.children:
            child.kill()
        for child in self.children:
            child.wait()


def first_screens(path, size, rounds=15, busy=False):
    """Start to first complete screen, beside cat of the same log, one after the other; with
    busy, while a busy process runs for each CPU."""
    with open(path, "rb") as f:  # page-cached, as a log the mailer has just written
        while f.read(1 << 20):
            pass
    starts = []
    cats = []
    load = ""
    with contextlib.ExitStack() as stack:
        if busy:
            load = ", %d busy processes" % stack.enter_context(BusyProcesses())
        for _ in range(rounds):
            starts.append(first_screen_time(path))
            cats.extend(cat_times(path, 1))
    report("start to first complete screen (%s records%s)" % (size, load), starts, "ms", 1000, 2)
    report("cat of the same log (%s records%s)" % (size, load), cats, "ms", 1000, 2)
    report("first screen / cat (%s records%s)" % (size, load),
           [statistics.median(starts) / statistics.median(cats)], "x", digits=2)


def empty_first_screen(work):
    """The start-up alone: the first screen of an empty log."""
    empty = os.path.join(work, "empty.vlg")
    open(empty, "wb").close()
    report("start to first complete screen (empty log)",
           [first_screen_time(empty) for _ in range(15)], "ms", 1000, 2)
    os.remove(empty)


def memory_after_f2(path, work):
    """Resident memory after F2 shows every record, less the viewer's own on an empty log,
    per record shown."""
    empty = os.path.join(work, "empty.vlg")
    open(empty, "wb").close()
    t = pt.Terminal([empty])
    t.wait_for(lambda: drawn(t), "the first screen")
    t.wait_quiet(0.3)
    own = pt.rss_kib(t.pid)
    t.send("Esc")
    t.wait_exit()
    t.close()
    os.remove(empty)
    t = pt.Terminal([path])
    t.wait_for(lambda: complete(t), "the first screen", timeout=300)
    t.send(pt.KEYS["F2"])
    t.wait_text(24, "F2Filter", timeout=300)
    t.wait_for(lambda: complete(t), "the list of all records", timeout=300)
    t.wait_quiet(0.3)
    resident = pt.rss_kib(t.pid)
    t.send("Esc")
    t.wait_exit()
    t.close()
    report("resident memory after F2, all 10M records shown", [(resident - own) * 1024.0 / BIG_RECORDS],
           "B per record", digits=2)


def main():
    if not os.access(pt.VLGVIEW, os.X_OK):
        print("session_bench: %s is not built" % pt.VLGVIEW, file=sys.stderr)
        return 1
    work = tempfile.mkdtemp(prefix="vlgview-bench-")
    path = OPTIONS.log or os.path.join(work, "million.vlg")
    if not OPTIONS.log:
        pt.mklog(path, RECORDS, 0.6, 1, peers=0)  # the stress log bench/run writes
    if not OPTIONS.tsv:
        print("log: %d records, %d bytes, 60%% sessions" % (RECORDS, os.path.getsize(path)))

    empty_first_screen(work)
    first_screens(path, "1M")
    first_screens(path, "1M", busy=True)
    if OPTIONS.big:
        first_screens(OPTIONS.big, "10M")
        memory_after_f2(OPTIONS.big, work)

    exits = []
    for _ in range(5):
        t = pt.Terminal([path])
        t.wait_for(lambda: complete(t), "the first screen", timeout=300)
        t.wait_quiet(0.1)
        exits.append(time_to_exit(t, pt.KEYS["F10"]))
        t.close()
    report("exit: F10 to the process ended", exits, "ms", 1000)

    t = pt.Terminal([path])
    t.wait_for(lambda: complete(t), "the first screen", timeout=300)

#Inside the window : from the last line upwards and back.
    ups = []
    for _ in range(ROUNDS // 2):
        row = highlighted_row(t)
        ups.append(timed(t, pt.KEYS["Up"], lambda: highlighted_row(t) == row - 1))
    downs = []
    for _ in range(ROUNDS // 2):
        row = highlighted_row(t)
        downs.append(timed(t, pt.KEYS["Down"], lambda: highlighted_row(t) == row + 1))
    report("key to screen: Down/Up inside the window", ups + downs, "ms", 1000)

    t.send(pt.KEYS["Ctrl-Home"])
    t.wait_for(lambda: highlighted_row(t) == 2, "the first record")
    t.send(pt.KEYS["PgDn"])
    t.wait_for(lambda: highlighted_row(t) == 22, "the last line")
    pages = []
    for _ in range(ROUNDS):
        top = t.line(2)
        pages.append(timed(t, pt.KEYS["PgDn"], lambda: t.line(2) != top and highlighted_row(t) == 22))
    report("key to screen: PgDn (a new page)", pages, "ms", 1000)

    down_bytes = []
    t.send(pt.KEYS["PgUp"])
    t.wait_for(lambda: highlighted_row(t) == 2, "the top line")
    for _ in range(ROUNDS):
        down_bytes.append(settled_bytes(t, pt.KEYS["Down"]))
        if highlighted_row(t) == 22:
            t.send(pt.KEYS["PgUp"])
            t.wait_for(lambda: highlighted_row(t) == 2, "the top line")
    report("bytes per Down inside the window", down_bytes, "B")

    t.send(pt.KEYS["End"])
    t.wait_for(lambda: highlighted_row(t) == 22, "the last line")
    one_line_scrolls(t)

    page_bytes = [settled_bytes(t, pt.KEYS["PgDn"]) for _ in range(ROUNDS)]
    report("bytes per PgDn", page_bytes, "B")

    resize_repaints(t, 25, 80)
    resize_repaints(t, 60, 200)
    t.resize(25, 80)
    t.wait_for(lambda: laid_out(t), "the layout of 80x25")

    # A search that reads every record of the list: all records shown, nothing found. The
    # text is an address no session has (a text no cell's shape can hold is answered at
    # once); bench/run times grep with the same.
    search_text = b"9:9999/9999"
    t.send(pt.KEYS["F2"])
    t.wait_text(24, "F2Filter", timeout=300)
    t.wait_for(lambda: complete(t), "the list of all records", timeout=300)
    t.send(pt.KEYS["Ctrl-End"])
    t.wait_quiet(0.2)
    searches = []
    for _ in range(3):
        t.send(pt.KEYS["Alt-F7"])
        t.wait_text(11, "Search bck:")
        t.send(search_text)
        t.wait_text(11, search_text.decode())
        searches.append(timed(t, b"\r", lambda: "String not found!" in t.line(11)))
        t.send(pt.KEYS["Enter"])
        t.wait_for(lambda: "String not found" not in t.line(11), "the message to close")
    report("key to screen: search over 1M records", searches, "ms", 1000)

    t.send(pt.KEYS["F10"])
    t.wait_exit()
    t.close()

    t = pt.Terminal([path], rows=60, columns=200)
    t.wait_for(lambda: "F10Exit" in t.line(59) and t.line(58).startswith("╚"), "the first screen",
               timeout=300)
    t.send(pt.KEYS["Ctrl-Home"])
    t.wait_for(lambda: t.attr(2, 5).bg != t.attr(3, 5).bg, "the first record")
    t.send(pt.KEYS["End"])
    t.wait_for(lambda: t.attr(57, 5).bg != t.attr(56, 5).bg, "the last line")
    one_line_scrolls(t)
    t.send(pt.KEYS["F10"])
    t.wait_exit()
    t.close()
    if not OPTIONS.log:
        os.remove(path)
    os.rmdir(work)
    return 0


if __name__ == "__main__":
    sys.exit(main())
