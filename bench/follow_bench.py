#!/usr/bin/python3
"""The cost of following a large log that grows: the viewer on a copy of a 10,000,000-record
log in a pseudo-terminal, f pressed, and a session record appended at a steady rate, 10 and
1,600 appends a second. The figure is the viewer's CPU time (every thread's, from /proc) per
appended record, and the cores it kept busy meanwhile; beside it, the CPU time of one F9 on
the same log, which reads the whole log again as every change did before appends were read
from the old end.

  bench/follow_bench.py [--tsv] --log PATH [BUILD_DIR]
      --log      a large log (bench/run gives its 10,000,000-record one); a copy grows
      BUILD_DIR  where vlgview is (default: $VLG_BINARY_DIR, else build/bench)
      --tsv      figure<TAB>value lines, for bench/run
"""

import argparse
import os
import shutil
import struct
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
import session_pty as pt  # noqa: E402

ARGS = argparse.ArgumentParser()
ARGS.add_argument("--tsv", action="store_true")
ARGS.add_argument("--log", required=True)
ARGS.add_argument("build", nargs="?",
                  default=os.environ.get("VLG_BINARY_DIR", os.path.join(ROOT, "build", "bench")))
OPTIONS = ARGS.parse_args()
VLGVIEW = os.path.join(os.path.abspath(OPTIONS.build), "vlgview")

# (appends a second, seconds): each append is one session record.
RATES = ((10, 10.0), (1600, 5.0))


def cpu_seconds(pid):
    """User and system time of every thread of the process so far."""
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def record(node, when):
    """A session record as the mailer appends it."""
    _, _, body = pt.session(node % 65536)
    return struct.pack("<I", when) + body


def appending(t, path, rate, seconds):
    """Appends at rate for seconds, reading the viewer's output meanwhile; returns (CPU
    seconds of the viewer, records appended, wall seconds)."""
    fd = os.open(path, os.O_WRONLY | os.O_APPEND)
    count = int(rate * seconds)
    when = pt.START + 10**8
    cpu_before = cpu_seconds(t.pid)
    start = time.perf_counter()
    for k in range(count):
        os.write(fd, record(k, when + k))
        due = start + (k + 1) / rate
        while True:
            left = due - time.perf_counter()
            if left <= 0:
                break
            t.pump(min(left, 0.01))
    # The last change shown: the viewer has read every append.
    t.wait_for(lambda: ("2:5020/%d " % ((count - 1) % 65536)) in t.line(22), "the last append")
    wall = time.perf_counter() - start
    cpu = cpu_seconds(t.pid) - cpu_before
    os.close(fd)
    return cpu, count, wall


def reread_seconds(t, rounds=3):
    """The viewer's CPU time for one F9 on the log, the best of rounds."""
    best = None
    for _ in range(rounds):
        t.wait_quiet(0.3)
        before = cpu_seconds(t.pid)
        t.key("F9")
        t.wait_quiet(0.3)
        used = cpu_seconds(t.pid) - before
        best = used if best is None else min(best, used)
    return best


def main():
    work = tempfile.mkdtemp(prefix="vlgview-follow-")
    try:
        path = os.path.join(work, "growing.vlg")
        shutil.copyfile(OPTIONS.log, path)
        t = pt.Terminal([path], binary=VLGVIEW)
        try:
            t.wait_for(lambda: "F10Exit" in t.line(24) and "Wait..." not in t.line(11),
                       "the first screen", timeout=120)
            t.key("Ctrl-End")
            t.send(b"f")
            t.wait_for(lambda: "(following)" in t.line(0), "the title marked")
            rows = []
            for rate, seconds in RATES:
                cpu, count, wall = appending(t, path, rate, seconds)
                rows.append(("following, %d appends/s of one record: CPU per appended record"
                             % rate, "%.1f us (%.3f cores)" % (cpu / count * 1e6, cpu / wall)))
            reread = reread_seconds(t)
            rows.append(("  one reread of the whole log (F9), the cost of every change before",
                         "%.1f ms CPU" % (reread * 1e3)))
            t.send("F10")
            t.wait_exit()
        finally:
            t.close()
        for name, value in rows:
            print("%s\t%s" % (name, value) if OPTIONS.tsv else "%-80s %s" % (name, value))
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
