"""The filter of the built program: set with & on the screen (the title, F2 within it, a bad
word, Esc) and given as options to pipe mode (--node, --since, --filter, --all), whose lines
are checked against the log decoded here; the exit statuses of a filter that matched
nothing, of a bad word and of an unknown option."""

import os
import struct
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import session_pty as pt  # noqa: E402

ENV = dict(os.environ, LANG="C.UTF-8", LC_ALL="C.UTF-8", TZ="UTC")


def run(args):
    return subprocess.run([pt.VLGVIEW] + args, capture_output=True, env=ENV, timeout=60)


def decode(path):
    """The records of a log as (time, type, zone, net, node, point), decoded from the format."""
    return [(when, type_, struct.unpack_from("<HHHH", body) if len(body) == 56 else None)
            for when, type_, body in pt.log_records(path)]


def address_text(address):
    zone, net, node, point = address
    return "%d:%d/%d" % (zone, net, node) + (".%d" % point if point else "")


class Filter(pt.ViewerTest):
    def test_the_filter_on_screen(self):
        records = [pt.session(1), pt.event(1, 30), pt.session(2, type_=5), pt.session(3),
                   pt.event(255), pt.session(4, type_=5)]
        path = self.dir.file("a.vlg")
        pt.write_log(path, records)
        t = self.start([path])
        t.wait_text(24, "F10Exit")
        t.send(b"&")
        t.wait_text(11, "Filter:")
        t.send(b"in\r")
        t.wait_text(0, "a.vlg [in]")
        self.assertIn("2:5020/4", t.line(2) + t.line(3))
        self.assertNotIn("Out", "".join(t.line(r) for r in range(2, 23)))
        # F2 within the filter: the Err and Dial records are no In sessions.
        t.key(pt.KEYS["F2"], then=(24, "Filter"))
        self.assertNotIn("Dial", "".join(t.line(r) for r in range(2, 23)))
        # A bad word: said, and the filter stays.
        t.send(b"&")
        t.wait_text(11, "Filter:")
        t.send(b"\x1b[F frob\r")  # End, then the word
        t.wait_text(11, "Bad filter word: frob")
        t.send(b"\x1b")
        t.wait_for(lambda: "Bad filter" not in t.line(11), "the message closed")
        self.assertIn("a.vlg [in]", t.line(0))
        # Esc in the prompt changes nothing.
        t.send(b"&")
        t.wait_text(11, "Filter:")
        t.send(b"\x1b")
        t.wait_quiet()
        self.assertIn("a.vlg [in]", t.line(0))
        t.key(pt.KEYS["F10"])
        self.assertExitCode(t, 0)
        self.assertRestored(t)

    def test_pipe_mode_prints_what_the_options_let_through(self):
        path = self.log("big.vlg", 4000, seed=7)
        records = decode(path)
        sessions = [r for r in records if r[1] in (5, 6)]
        zone2 = [r for r in sessions if r[2][0] == 2]
        printed = run(["--node=2:*", path])
        self.assertEqual(printed.returncode, 0, printed.stderr)
        lines = printed.stdout.decode().splitlines()
        self.assertEqual(len(lines), len(zone2))
        for line, record in zip(lines, zone2):
            self.assertEqual(line.split("\u2502")[3].strip(), address_text(record[2]))

        # Two masks are alternatives; --since takes the records from a moment on.
        middle = records[len(records) // 2][0]
        both = run(["--node", "1:*", "--node=3:*", path])
        self.assertEqual(len(both.stdout.decode().splitlines()),
                         len([r for r in sessions if r[2][0] in (1, 3)]))
        when = subprocess.run(["date", "-u", "-d", "@%d" % middle, "+%Y-%m-%dT%H:%M:%S"],
                              capture_output=True, text=True).stdout.strip()
        late = run(["--since=" + when, "--all", path])
        self.assertEqual(late.returncode, 0)
        self.assertEqual(len(late.stdout.decode().splitlines()),
                         len([r for r in records if r[0] >= middle]))

    def test_exit_statuses(self):
        path = self.log("a.vlg", 100, seed=2)
        nothing = run(["--filter=9:9/9", path])
        self.assertEqual((nothing.returncode, nothing.stdout), (1, b""))
        bad = run(["--filter=in frob", path])
        self.assertEqual(bad.returncode, 2)
        self.assertEqual(bad.stderr, b"vlgview: bad filter word: frob\n")
        self.assertEqual(bad.stdout, b"")
        unknown = run(["--xyz", path])
        self.assertEqual(unknown.returncode, 2)
        self.assertEqual(unknown.stderr, b"vlgview: unknown option --xyz (see --help)\n")
        # "--" ends the options; a name with one dash is a file's.
        dashed = run(["--", "--node=2:*"])
        self.assertIn(b"Can't find --node=2:*!", dashed.stderr)
        self.assertEqual(run(["-b"]).stderr, b"Can't find -b!\n")


if __name__ == "__main__":
    pt.main()
