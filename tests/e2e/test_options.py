"""The shell's conventions of the built program: --help and --version on standard output,
an unknown option and a bad format on standard error, "--" before a name that begins with
dashes, a name with one dash as a file, and pipe mode's exit statuses (grep's): 0, 1 when a
filter matched nothing, 2 when a named log could not be found or read, after the others
were printed."""

import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import session_pty as pt  # noqa: E402

ENV = dict(os.environ, LANG="C.UTF-8", LC_ALL="C.UTF-8", TZ="UTC")


def run(args, cwd=None):
    return subprocess.run([pt.VLGVIEW] + args, capture_output=True, env=ENV, timeout=60, cwd=cwd)


def project_version():
    with open(os.path.join(os.environ["VLG_SOURCE_DIR"], "CMakeLists.txt")) as f:
        return re.search(r"project\(vlgview VERSION ([0-9.]+)", f.read()).group(1)


class Options(pt.ViewerTest):
    def test_help_names_every_option_with_its_meaning(self):
        r = run(["--help"])
        self.assertEqual((r.returncode, r.stderr), (0, b""))
        lines = r.stdout.decode().splitlines()
        self.assertTrue(lines[0].startswith("Usage: vlgview "), lines[0])
        options = {}
        for line in lines:
            m = re.match(r"  (--\S*)\s+(\S.*)", line)
            if m:
                options[m.group(1)] = m.group(2)
        for name in ("--filter=TEXT", "--since=WHEN", "--until=WHEN", "--node=MASK", "--all",
                     "--format=FORMAT", "--follow", "--help", "--version", "--"):
            self.assertIn(name, options)
            self.assertGreater(len(options[name]), 10, name)
        # Every option it names is one the program takes.
        for name in options:
            if name in ("--", "--help", "--version"):
                continue
            taken = run([name.replace("TEXT", "in").replace("WHEN", "today")
                         .replace("MASK", "2:*").replace("FORMAT", "csv"), "/dev/null"])
            self.assertNotIn(b"unknown option", taken.stderr, name)
        # It wins over the rest, as it comes.
        self.assertEqual(run(["--help", "missing.vlg"]).returncode, 0)

    def test_version(self):
        r = run(["--version"])
        self.assertEqual((r.returncode, r.stdout, r.stderr),
                         (0, ("vlgview %s\n" % project_version()).encode(), b""))

    def test_unknown_option_and_bad_format(self):
        r = run(["--xyz", "a.vlg"])
        self.assertEqual((r.returncode, r.stdout), (2, b""))
        self.assertEqual(r.stderr, b"vlgview: unknown option --xyz (see --help)\n")
        r = run(["--format=xml", "a.vlg"])
        self.assertEqual((r.returncode, r.stdout), (2, b""))
        self.assertEqual(r.stderr, b"vlgview: unknown format xml (text, csv, tsv or jsonl)\n")

    def test_dashes_before_names(self):
        pt.write_log(self.dir.file("--odd.vlg"), [pt.session(1)])
        r = run(["--format=csv", "--", "--odd.vlg"], cwd=self.dir.path)
        self.assertEqual((r.returncode, r.stderr), (0, b""))
        self.assertTrue(r.stdout.decode().splitlines()[1].startswith("--odd.vlg,"))
        # One dash: a file's name, as the program always took it.
        r = run(["-b"], cwd=self.dir.path)
        self.assertEqual(r.stderr, b"Can't find -b!\n")
        self.assertEqual(r.returncode, 2)
        pt.write_log(self.dir.file("-b"), [pt.session(2)])
        r = run(["-b"], cwd=self.dir.path)
        self.assertEqual((r.returncode, r.stderr), (0, b""))
        self.assertIn(b"2:5020/2", r.stdout)

    def test_exit_statuses_of_pipe_mode(self):
        path = self.dir.file("a.vlg")
        pt.write_log(path, [pt.session(1), pt.event(255), pt.session(2, type_=5)])
        cases = [
            ([path], 0),
            (["--node=2:5020/2", path], 0),
            (["--node=3:*", path], 1),           # a filter that matched nothing
            (["--filter=err", path], 1),         # Err is no session...
            (["--all", "--filter=err", path], 0),  # ...but shows among all records
            ([self.dir.file("missing.vlg"), path], 2),
            (["--node=3:*", path, self.dir.file("missing.vlg")], 2),  # the error wins
            ([self.dir.path, path], 2),          # a directory can't be read
            ([self.dir.file("missing.vlg")], 2),
            ([], 0),                             # no log named: the usage text
        ]
        for args, status in cases:
            r = run(args)
            self.assertEqual(r.returncode, status, (args, r.stderr))
            if status == 2 and path in args and "--node=3:*" not in args:
                self.assertIn(b"2:5020/", r.stdout)  # what could be printed was


if __name__ == "__main__":
    pt.main()
