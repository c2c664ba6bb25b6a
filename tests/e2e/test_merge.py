"""The merged list in pipe mode (--merge) and on screen: logs with equal times, interleaved
times and a clock that goes back, against a merge worked out here from the records' times
(the earliest of the logs' next records, of the same second the log named first); packed
logs and archive members merge as any other; M and F6 in a real terminal."""

import os
import random
import subprocess
import sys
import tarfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import session_pty as pt  # noqa: E402

ENV = dict(os.environ, LANG="C.UTF-8", LC_ALL="C.UTF-8", TZ="UTC")


def run(args):
    return subprocess.run([pt.VLGVIEW] + args, capture_output=True, env=ENV, timeout=120)


def merged_by_rule(logs):
    """logs: per log, its (time, line) pairs in its order. The merge as the rule says."""
    heads = [0] * len(logs)
    out = []
    while True:
        best = None
        for i, records in enumerate(logs):
            if heads[i] < len(records) and (
                    best is None or records[heads[i]][0] < logs[best][heads[best]][0]):
                best = i
        if best is None:
            return out
        out.append(logs[best][heads[best]][1])
        heads[best] += 1


class Merge(pt.ViewerTest):
    def write(self, name, times, node):
        path = self.dir.file(name)
        pt.write_log(path, [pt.session(node + i, when=t) for i, t in enumerate(times)])
        return path

    def test_pipe_mode_merges_as_the_rule_says(self):
        rnd = random.Random(7)
        start = pt.START
        cases = {
            "equal times": [[start + i // 2 for i in range(300)] for _ in range(3)],
            "interleaved": [sorted(start + rnd.randrange(100000) for _ in range(400))
                            for _ in range(4)],
            "a clock that goes back": [
                [start + 10 * i for i in range(200)] + [start + 5 * i for i in range(200)],
                [start + 7 * i for i in range(300)]],
        }
        for name, logs in cases.items():
            with self.subTest(case=name):
                paths = [self.write("%s-%d.vlg" % (name[:5], k), times, 1000 * k + 1)
                         for k, times in enumerate(logs)]
                apart = []
                for path, times in zip(paths, logs):
                    lines = run([path]).stdout.decode().splitlines()
                    self.assertEqual(len(lines), len(times))
                    apart.append(list(zip(times, lines)))
                printed = run(["--merge"] + paths)
                self.assertEqual(printed.returncode, 0, printed.stderr)
                self.assertEqual(printed.stdout.decode().splitlines(), merged_by_rule(apart))

    def test_packed_logs_and_members_merge_as_logs(self):
        a = self.write("a.vlg", [pt.START + 20 * i for i in range(100)], 1)
        b = self.write("b.vlg", [pt.START + 30 * i + 5 for i in range(100)], 501)
        expected = run(["--merge", a, b]).stdout
        archive = self.dir.file("both.tgz")
        with tarfile.open(archive, "w:gz") as t:
            t.add(a, "a.vlg")
            t.add(b, "b.vlg")
        subprocess.run(["gzip", "-k", b], check=True)
        self.assertEqual(run(["--merge", archive]).stdout, expected)
        self.assertEqual(run(["--merge", a, b + ".gz"]).stdout, expected)
        # A filter holds for every log; one that lets nothing through exits 1.
        only = run(["--merge", "--node=2:5020/501", a, b])
        self.assertEqual(only.stdout.decode().count("\n"), 1)
        self.assertEqual(run(["--merge", "--node=9:9/9", a, b]).returncode, 1)

    def test_m_and_f6_in_a_terminal(self):
        a = self.write("a.vlg", [pt.START + 60 * i for i in range(5)], 1)
        b = self.write("b.vlg", [pt.START + 60 * i + 30 for i in range(5)], 101)
        t = self.start([a, b])
        t.wait_text(24, "F10Exit")
        t.key("M", then=(0, "Merged: 2 logs"))
        t.wait_text(11, "2:5020/105 ")
        self.assertIn("2:5020/5 ", t.line(10))
        t.key("F6", then=(0, a))  # from b.vlg's record, the next log: a.vlg
        t.key("M", then=(0, "Merged: 2 logs"))
        t.key("F10")
        self.assertExitCode(t, 0)


if __name__ == "__main__":
    pt.main()
