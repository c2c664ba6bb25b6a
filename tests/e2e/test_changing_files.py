"""A log that changes while it is shown: appended to, cut to half, cut to nothing, and
replaced by another file renamed over it. Paging before a reload shows no garbage, F9
shows the log as it now is, and the viewer never changes a byte or a time stamp of it."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import session_pty as pt  # noqa: E402

PAGING = ["PgUp", "PgDn", "Ctrl-Home", "PgDn", "Ctrl-End", "PgUp", "Up", "Down"]


highlighted_row = pt.highlighted_row


class ChangingFiles(pt.ViewerTest):
    def assertWhole(self, t, what):
        t.wait_quiet(0.2)
        self.assertEqual(pt.list_problems(t), [], what + "\n" + t.dump())
        self.assertTrue(t.line(1).startswith("╔═") and t.line(23).startswith("╚═"), what)
        self.assertIn("F10Exit", t.line(24), what)

    def page_about(self, t, what):
        """The paging keys, each followed by a look at the whole screen."""
        for key in PAGING:
            t.key(key)
            self.assertWhole(t, "%s, after %s" % (what, key))

    def reload_and_check(self, t, first, last, what):
        """F9, then the first and the last record of the log as it now is."""
        t.key("F9")
        if first is None:
            t.wait_for(lambda: all(t.line(r)[1:79].strip() == "" for r in range(2, 23)),
                       "an empty list " + what)
            self.page_about(t, what)
            return
        t.key("Ctrl-End")
        t.wait_for(lambda: last in t.line(22) and highlighted_row(t) == 22,
                   "%r last %s" % (last, what))
        self.assertWhole(t, what)
        t.key("Ctrl-Home")
        t.wait_for(lambda: first in t.line(2) and highlighted_row(t) == 2,
                   "%r first %s" % (first, what))
        self.page_about(t, what)

    def test_append_truncate_empty_and_replace(self):
        path = self.dir.file("a.vlg")
        # More records than the record cache holds, so paging reads the file again.
        pt.write_log(path, [pt.session(i + 1) for i in range(3000)])
        t = self.start([path])
        t.wait_text(22, "2:5020/3000 ")

        # Appended: the old list pages as before; the reload brings the new records.
        pt.write_log(path, [pt.session(10001 + i) for i in range(50)], append=True,
                     start=pt.START + 3000 * 60)
        mark = pt.fingerprint(path)
        self.page_about(t, "appended, not reloaded")
        self.reload_and_check(t, "2:5020/1 ", "2:5020/10050 ", "after appending")
        self.assertEqual(pt.fingerprint(path), mark)

        # Cut to half: records beyond the end are read no more, and nothing breaks.
        os.truncate(path, os.path.getsize(path) // 2)
        mark = pt.fingerprint(path)
        t.key("Ctrl-End")
        self.page_about(t, "cut to half, not reloaded")
        # A search reads every record, those now beyond the end too, into the cache.
        t.key("Alt-F7", then=(11, "Search bck:"))
        t.send("zz")
        t.key("Enter", then=(11, "String not found!"))
        t.key("Esc")
        t.wait_for(lambda: "String not found" not in t.line(11), "the message to close")
        self.page_about(t, "cut to half and searched, not reloaded")
        self.reload_and_check(t, "2:5020/1 ", "2:5020/1525 ", "after the cut to half")
        self.assertEqual(pt.fingerprint(path), mark)

        # Cut in the middle of a record: that record is not shown.
        os.truncate(path, 61 * 100 + 30)
        mark = pt.fingerprint(path)
        self.reload_and_check(t, "2:5020/1 ", "2:5020/100 ", "after a cut inside a record")

        os.truncate(path, 0)
        mark = pt.fingerprint(path)
        self.page_about(t, "cut to nothing, not reloaded")
        self.reload_and_check(t, None, None, "after the cut to nothing")
        self.assertEqual(pt.fingerprint(path), mark)

        # Replaced: until the reload the viewer reads the file it opened; then the new one.
        other = self.dir.file("other.vlg")
        pt.write_log(other, [pt.session(5000 + i, net=999) for i in range(30)])
        os.rename(other, path)
        mark = pt.fingerprint(path)
        self.page_about(t, "replaced, not reloaded")
        self.reload_and_check(t, "2:999/5000 ", "2:999/5029 ", "after the replacement")
        t.key("Esc")
        self.assertExitCode(t, 0)
        self.assertRestored(t)
        self.assertEqual(pt.fingerprint(path), mark)

    def test_replaced_by_a_shorter_log_while_far_down(self):
        """A reload keeps the list positions as numbers: far down an old long log, the new
        short one opens clamped to its end."""
        path = self.dir.file("a.vlg")
        pt.write_log(path, [pt.session(i + 1) for i in range(3000)])
        t = self.start([path])
        t.wait_text(22, "2:5020/3000 ")
        other = self.dir.file("other.vlg")
        pt.write_log(other, [pt.session(7000 + i, net=42) for i in range(40)])
        os.rename(other, path)
        mark = pt.fingerprint(path)
        t.key("F9")
        t.wait_for(lambda: "2:42/7039 " in t.line(22) and highlighted_row(t) == 22,
                   "the new log's last record")
        self.assertWhole(t, "after the replacement")
        self.page_about(t, "after the replacement")
        t.key("Esc")
        self.assertExitCode(t, 0)
        self.assertEqual(pt.fingerprint(path), mark)


if __name__ == "__main__":
    pt.main()
