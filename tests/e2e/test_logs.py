"""Logs that are not what they should be, in the real program: a directory, an empty file,
garbage, one deleted after the start, one that grows and one that shrinks while shown.
The viewer never writes to any of them."""

import hashlib
import os
import random
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import session_pty as pt  # noqa: E402


def fingerprint(path):
    if os.path.isdir(path):
        return ("dir", os.stat(path).st_mtime_ns)
    with open(path, "rb") as f:
        return (hashlib.sha256(f.read()).hexdigest(), os.stat(path).st_mtime_ns)


class Logs(pt.ViewerTest):
    def test_files_that_show_an_empty_list(self):
        directory = self.dir.file("dir.vlg")
        os.mkdir(directory)
        empty = self.dir.file("empty.vlg")
        open(empty, "wb").close()
        short = self.dir.file("short.vlg")
        with open(short, "wb") as f:
            f.write(pt.log_bytes([pt.session(1)])[:40])  # cut inside the first record
        gone = self.dir.file("gone.vlg")
        pt.write_log(gone, [pt.session(1)])
        paths = [directory, empty, short, gone]
        before = {p: fingerprint(p) for p in paths[:3]}
        t = self.start(paths)
        # The directory and the log gone can't be read, and say so once, over the list.
        t.wait_text(11, " Can't read " + directory + " ")
        t.key("Esc")
        t.wait_text(24, "F10Exit")
        os.remove(gone)  # named on the command line, gone when it is opened
        for path in paths:
            t.wait_text(0, path)
            if path == gone:
                t.wait_text(11, " Can't read " + gone + " ")
                t.key("Esc")
                t.wait_for(lambda: "Can't read" not in t.line(11), "the message to close")
            t.wait_for(lambda: all(t.line(r)[1:79].strip() == "" for r in range(2, 23)),
                       "an empty list for " + path)
            t.key("F3")
            t.key("F2")
            t.key("F7", then=(11, "Search fwd:"))
            t.send("x")
            t.key("Enter", then=(11, "String not found!"))
            t.key("Esc")
            t.wait_for(lambda: "String not found" not in t.line(11), "the message to close")
            t.key("F2")
            t.key("F6")
        t.wait_text(0, directory)
        t.key("Esc")
        self.assertExitCode(t, 0)
        self.assertRestored(t)
        self.assertEqual({p: fingerprint(p) for p in paths[:3]}, before)

    def test_garbage(self):
        path = self.dir.file("junk.vlg")
        generator = random.Random(5)
        with open(path, "wb") as f:
            f.write(bytes(generator.randrange(256) for _ in range(300000)))
        before = fingerprint(path)
        t = self.start([path])
        t.wait_text(24, "F10Exit")
        for key in ["F2", "Ctrl-Home", "PgDn", "PgDn", "Ctrl-End", "PgUp", "Up", "F2"]:
            t.key(key)
        t.key("F7", then=(11, "Search fwd:"))
        t.send("zz")  # no list line can hold it
        t.key("Enter", then=(11, "String not found!"))
        t.key("Esc")
        t.wait_for(lambda: "String not found" not in t.line(11), "the message to close")
        t.key("Esc")
        self.assertExitCode(t, 0)
        self.assertRestored(t)
        self.assertEqual(fingerprint(path), before)

    def test_growing_log_shows_its_new_records_after_reload(self):
        path = self.dir.file("a.vlg")
        pt.write_log(path, [pt.session(i + 1) for i in range(30)])
        t = self.start([path])
        t.wait_text(22, "2:5020/30 ")
        pt.write_log(path, [pt.session(100 + i) for i in range(5)], append=True, start=pt.START + 3600)
        t.key("F9")
        t.key("Ctrl-End", then=(22, "2:5020/104 "))
        self.assertIn("2:5020/100 ", t.line(18))
        t.key("Esc")
        self.assertExitCode(t, 0)
        self.assertRestored(t)

    def test_shrinking_log_is_shown_without_a_crash(self):
        path = self.dir.file("a.vlg")
        pt.write_log(path, [pt.session(i + 1) for i in range(5000)])
        t = self.start([path])
        t.wait_text(22, "2:5020/5000 ")
        os.truncate(path, 61 * 200)
        for key in ["Ctrl-Home", "PgDn", "Ctrl-End", "PgUp", "PgUp"]:
            t.key(key)
        t.key("F3", then=(8, "@fidonet"))  # a record read before the cut
        t.key("Esc")
        t.wait_for(lambda: "@fidonet" not in t.line(8), "the details window to close")
        t.key("Alt-F7", then=(11, "Search bck:"))
        t.send("zz")
        t.key("Enter", then=(11, "String not found!"))
        t.key("Esc")
        t.wait_for(lambda: "String not found" not in t.line(11), "the message to close")
        t.key("F9")
        t.key("Ctrl-End", then=(22, "2:5020/200 "))
        t.key("Esc")
        self.assertExitCode(t, 0)
        self.assertRestored(t)


if __name__ == "__main__":
    pt.main()
