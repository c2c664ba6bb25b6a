"""The lists as text when standard output is not a terminal: the lines equal what the screen
shows of the same log, several logs come with headers, the notes go to standard error,
and a reader that stops early (head) ends it quietly."""

import os
import resource
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import session_pty as pt  # noqa: E402

ENV = dict(os.environ, LANG="C.UTF-8", LC_ALL="C.UTF-8", TZ="UTC")


def run(args, **kwargs):
    return subprocess.run([pt.VLGVIEW] + args, capture_output=True, env=ENV, timeout=60,
                          **kwargs)


class Pipe(pt.ViewerTest):
    def test_the_lines_are_the_screens_lines(self):
        path = self.log("a.vlg", 60, seed=3)
        printed = run([path])
        self.assertEqual(printed.returncode, 0)
        self.assertEqual(printed.stderr, b"")
        lines = printed.stdout.decode().splitlines()

        # The screen shows the last 21 sessions: the same text, framed and padded.
        t = self.start([path])
        t.wait_text(24, "F10Exit")
        shown = [t.line(row)[1:78].rstrip() for row in range(2, 23)]
        self.assertEqual(lines[-21:], shown)
        self.assertGreater(len(lines), 21)
        t.key("F10")
        self.assertExitCode(t, 0)

    def test_several_logs_and_the_notes_apart(self):
        one = self.log("one.vlg", 10, seed=1)
        two = self.log("two.vlg", 10, seed=2)
        printed = run([one, self.dir.file("missing.vlg"), two])
        self.assertEqual(printed.returncode, 2)  # grep's: a file named could not be read
        text = printed.stdout.decode()
        self.assertTrue(text.startswith("==> %s <==\n" % one), text[:200])
        self.assertIn("\n\n==> %s <==\n" % two, text)
        self.assertNotIn("missing", text)
        self.assertIn(b"Can't find", printed.stderr)

    def test_a_reader_that_stops_early(self):
        path = self.log("big.vlg", 200000)
        shell = subprocess.run(["bash", "-c", '"$0" "$1" | head -n 3; echo "${PIPESTATUS[0]}"',
                                pt.VLGVIEW, path], capture_output=True, env=ENV, timeout=60)
        out = shell.stdout.decode().splitlines()
        self.assertEqual(len(out), 4, out)
        self.assertIn(out[3], ("0", "141"))  # ended by SIGPIPE, as head's writers are
        self.assertEqual(shell.stderr, b"")

    @unittest.skipIf(pt.sanitized(), "sanitizer runtimes need more than the limits leave")
    def test_no_memory_ends_with_7(self):
        # A data-size limit that lets the program start but not index the log: the note, what
        # could be printed, and exit 7 where a script can see it; with more memory, 0. (Below
        # 2 MiB the C++ runtime can't set up its own reserve for exceptions.)
        path = self.log("big.vlg", 2000000)
        codes = {}
        for mib in (2, 3, 4, 6, 8, 10, 12, 16, 24, 32, 64):
            limit = mib << 20

            def cap(limit=limit):
                resource.setrlimit(resource.RLIMIT_DATA, (limit, limit))

            printed = run([path], preexec_fn=cap)
            codes[mib] = printed.returncode
            self.assertIn(printed.returncode, (0, 7), (mib, printed.stderr))
            if printed.returncode == 7:
                self.assertIn(b"not enough memory", printed.stderr.lower())
        self.assertIn(7, codes.values(), codes)
        self.assertEqual(codes[64], 0, codes)

    def test_usage_stays_on_standard_output(self):
        printed = run([])
        self.assertEqual(printed.returncode, 0)
        self.assertIn(b"Usage", printed.stdout)
        self.assertEqual(printed.stderr, b"")


if __name__ == "__main__":
    pt.main()
