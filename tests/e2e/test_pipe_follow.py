"""Following in pipe mode with the built program: the records there are, then each record
appended (whole, in the format chosen, through the filter), a log cut short and one
replaced going on from their new end with one line each on standard error; SIGINT and
SIGTERM end it quietly, and a reader that stops early (head) ends it as it ends cat."""

import json
import os
import select
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import session_pty as pt  # noqa: E402

ENV = dict(os.environ, LANG="C.UTF-8", LC_ALL="C.UTF-8", TZ="UTC")
WAIT = 10


class Follower:
    """The program following a log, its standard output read line by line."""

    def __init__(self, args):
        self.process = subprocess.Popen([pt.VLGVIEW, "--follow"] + args, stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE, env=ENV)
        self.pending = b""

    def lines(self, count):
        """The next count lines, waiting for them as long as WAIT."""
        deadline = time.monotonic() + WAIT
        while self.pending.count(b"\n") < count:
            left = deadline - time.monotonic()
            ready = select.select([self.process.stdout], [], [], max(left, 0))[0]
            if not ready:
                raise AssertionError("%d lines expected, have %r" % (count, self.pending))
            chunk = os.read(self.process.stdout.fileno(), 65536)
            if not chunk:
                raise AssertionError("the output ended: %r" % self.pending)
            self.pending += chunk
        got = self.pending.split(b"\n")
        self.pending = b"\n".join(got[count:])
        return [line.decode() for line in got[:count]]

    def nothing_more(self, seconds=0.6):
        ready = select.select([self.process.stdout], [], [], seconds)[0]
        if ready:
            raise AssertionError("more came: %r" % os.read(self.process.stdout.fileno(), 4096))

    def end(self, sig):
        self.process.send_signal(sig)
        out, err = self.process.communicate(timeout=WAIT)
        return self.process.returncode, self.pending + out, err


def nodes(lines):
    return [json.loads(line)["node"] for line in lines]


class PipeFollow(pt.ViewerTest):
    def test_appends_cut_and_replaced(self):
        path = self.dir.file("live.vlg")
        pt.write_log(path, [pt.session(1), pt.event(1, 5), pt.session(2)])
        f = Follower(["--format=jsonl", "--node=2:5020/*", path])
        try:
            self.assertEqual(nodes(f.lines(2)), [1, 2])
            # One record appended in two writes, another of another net, a third.
            record = pt.log_bytes([pt.session(3)], start=pt.START + 600)
            with open(path, "ab") as log:
                log.write(record[:30])
                log.flush()
                time.sleep(0.3)
                log.write(record[30:])
            pt.write_log(path, [pt.session(4, net=5030), pt.session(5)], append=True,
                         start=pt.START + 660)
            self.assertEqual(nodes(f.lines(2)), [3, 5])
            # Cut short, then what comes after.
            os.truncate(path, 0)
            time.sleep(0.5)
            pt.write_log(path, [pt.session(6)], append=True, start=pt.START + 900)
            self.assertEqual(nodes(f.lines(1)), [6])
            # Replaced by a rename: its records are old news; what comes to it is printed.
            other = self.dir.file("next.vlg")
            pt.write_log(other, [pt.session(7), pt.session(8)], start=pt.START + 1000)
            os.rename(other, path)
            time.sleep(0.5)
            pt.write_log(path, [pt.session(9)], append=True, start=pt.START + 1200)
            self.assertEqual(nodes(f.lines(1)), [9])
            f.nothing_more()
            status, rest, err = f.end(signal.SIGINT)
        finally:
            if f.process.poll() is None:
                f.process.kill()
        self.assertEqual((status, rest), (0, b""))
        self.assertEqual(err.decode().splitlines(), [
            "vlgview: %s cut short: going on from its new end" % path,
            "vlgview: %s replaced: going on from its new end" % path])

    def test_sigterm_ends_it_quietly_and_the_filter_status_holds(self):
        path = self.dir.file("quiet.vlg")
        pt.write_log(path, [pt.session(1)])
        f = Follower(["--node=3:*", path])
        f.nothing_more(0.5)
        status, out, err = f.end(signal.SIGTERM)
        self.assertEqual((status, out, err), (1, b"", b""))  # nothing matched
        f = Follower([path])
        self.assertIn("2:5020/1", f.lines(1)[0])
        self.assertEqual(f.end(signal.SIGTERM), (0, b"", b""))

    def test_a_reader_that_stops_early_ends_it(self):
        path = self.dir.file("head.vlg")
        pt.write_log(path, [pt.session(n) for n in range(1, 6)])
        script = '"$0" --follow "$1" | head -n 3; echo "${PIPESTATUS[0]}"'
        r = subprocess.run(["bash", "-c", script, pt.VLGVIEW, path], capture_output=True,
                           env=ENV, timeout=WAIT)
        out = r.stdout.decode().splitlines()
        self.assertEqual(len(out), 4, out)
        self.assertEqual(out[3], "141")  # SIGPIPE, as cat
        self.assertEqual(r.stderr, b"")
        # The third line still to come: it ends once that one came and head went.
        pt.write_log(path, [pt.session(1)])
        shell = subprocess.Popen(["bash", "-c", script, pt.VLGVIEW, path],
                                 stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=ENV)
        time.sleep(0.5)
        pt.write_log(path, [pt.session(2), pt.session(3), pt.session(4)], append=True,
                     start=pt.START + 600)
        out, err = shell.communicate(timeout=WAIT)
        self.assertEqual(out.decode().splitlines()[3:], ["141"])
        self.assertEqual(err, b"")

    def test_one_log_only(self):
        one = self.dir.file("one.vlg")
        pt.write_log(one, [pt.session(1)])
        r = subprocess.run([pt.VLGVIEW, "--follow", one, one], capture_output=True, env=ENV,
                           timeout=WAIT)
        self.assertEqual((r.returncode, r.stdout), (2, b""))
        self.assertEqual(r.stderr, b"vlgview: --follow follows one log\n")


if __name__ == "__main__":
    pt.main()
