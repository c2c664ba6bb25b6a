"""Following a log: f marks the title and reloads the list whenever the log changes, with
the highlight going on to the new last record when it was on the last one. Appending,
cutting, a file renamed over it, deletion and re-creation each show within moments; f
again, or another file, ends it."""

import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import session_pty as pt  # noqa: E402

highlighted_row = pt.highlighted_row


def cpu_seconds(pid):
    """User and system time of every thread of the process so far."""
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


class Follow(pt.ViewerTest):
    def test_follows_every_kind_of_change(self):
        path = self.dir.file("live.vlg")
        pt.write_log(path, [pt.session(i + 1) for i in range(30)])
        t = self.start([path])
        t.wait_text(22, "2:5020/30 ")
        t.send(b"f")
        t.wait_for(lambda: "live.vlg (following)" in t.line(0), "the title marked")

        # Appended, the highlight on the last record: it goes on to the new last one.
        pt.write_log(path, [pt.session(101 + i) for i in range(5)], append=True,
                     start=pt.START + 30 * 60)
        t.wait_for(lambda: "2:5020/105 " in t.line(22) and highlighted_row(t) == 22,
                   "the appended records, the highlight on the newest")

        # Away from the last record, the highlight stays where it is.
        t.key("Up")
        t.key("Up")
        t.wait_for(lambda: highlighted_row(t) == 20, "the highlight moved up")
        pt.write_log(path, [pt.session(201)], append=True, start=pt.START + 40 * 60)
        time.sleep(1.5)
        self.assertEqual(highlighted_row(t), 20, t.dump())
        self.assertIn("2:5020/103 ", t.line(20))
        t.key("Ctrl-End")
        t.wait_for(lambda: "2:5020/201 " in t.line(22), "the record appended meanwhile")

        # Cut shorter, replaced by a rename, deleted, created again.
        with open(path, "r+b") as f:
            f.truncate(10 * 61)
        t.wait_for(lambda: "2:5020/10 " in t.line(11) and t.line(12)[1:79].strip() == "",
                   "the cut log")
        other = self.dir.file("other.vlg")
        pt.write_log(other, [pt.session(301 + i) for i in range(3)])
        os.rename(other, path)
        t.wait_for(lambda: "2:5020/303 " in t.line(4), "the log renamed over it")
        os.remove(path)
        t.wait_for(lambda: all(t.line(r)[1:79].strip() == "" for r in range(2, 23)),
                   "an empty list for the deleted log")
        self.assertIn("(following)", t.line(0))
        pt.write_log(path, [pt.session(401)])
        t.wait_for(lambda: "2:5020/401 " in t.line(2), "the log created again")

        # f again ends it: the title goes back, a change waits for F9.
        t.send(b"f")
        t.wait_for(lambda: "(following)" not in t.line(0), "the mark gone")
        pt.write_log(path, [pt.session(402)], append=True, start=pt.START + 60)
        time.sleep(1.5)
        self.assertNotIn("2:5020/402 ", t.dump())
        t.key("F9")
        t.wait_text(3, "2:5020/402 ")
        t.key("F10")
        self.assertExitCode(t, 0)

    def test_a_log_past_its_limit_is_said_once_per_opening(self):
        # The index's limit (4 GiB) lowered to 100 records: a log past it is said to be so
        # when it opens, or when an append takes it past; appends after that bring no box
        # and no reading.
        limit = {"VLG_TEST_INDEX_LIMIT": str(99 * 61)}
        for first in (150, 60):
            with self.subTest(records=first):
                path = self.dir.file("big-%d.vlg" % first)
                pt.write_log(path, [pt.session(i + 1) for i in range(first)])
                t = self.start([path], env=limit)
                if first > 100:
                    t.wait_text(11, "Log larger than 4 GiB")
                    t.key("Esc")
                    t.wait_for(lambda: "Log larger" not in t.dump(), "the box closed")
                t.wait_text(22, "2:5020/%d " % min(first, 100))
                t.send(b"f")
                t.wait_for(lambda: "(following)" in t.line(0), "the title marked")
                said = 0
                for k in range(6):
                    mark = len(t.raw)
                    pt.write_log(path, [pt.session(300 + 10 * k + i) for i in range(10)],
                                 append=True, start=pt.START + 60 * (first + 10 * k))
                    t.pause(1.3)
                    if "Log larger than 4 GiB" in t.dump():
                        said += 1
                        t.key("Esc")
                        t.wait_for(lambda: "Log larger" not in t.dump(), "the box closed")
                    self.assertNotIn(b"Wait...", bytes(t.raw[mark:]))
                # Record 100 is the last one shown: an appended one when the log began short.
                self.assertIn("2:5020/%d " % (100 if first > 100 else 339), t.line(22))
                self.assertEqual(said, 0 if first > 100 else 1)
                t.key("F10")
                self.assertExitCode(t, 0)

    def test_another_file_ends_it_and_an_idle_follow_costs_nothing(self):
        first = self.dir.file("one.vlg")
        second = self.dir.file("two.vlg")
        pt.write_log(first, [pt.session(i + 1) for i in range(10)])
        pt.write_log(second, [pt.session(i + 501) for i in range(10)])
        t = self.start([first, second])
        t.wait_text(11, "2:5020/10 ")
        t.send(b"F")
        t.wait_for(lambda: "one.vlg (following)" in t.line(0), "the title marked")

        # Idle: the list waits, the log doesn't change. Reported, not asserted.
        before = cpu_seconds(t.pid)
        time.sleep(2)
        used = cpu_seconds(t.pid) - before
        print("\nCPU time of an idle followed session over 2 s: %.3f s" % used,
              file=sys.stderr)

        t.key("F6")
        t.wait_for(lambda: "two.vlg" in t.line(0) and "(following)" not in t.line(0),
                   "the other file, not followed")
        pt.write_log(second, [pt.session(511)], append=True, start=pt.START + 20 * 60)
        time.sleep(1.5)
        self.assertNotIn("2:5020/511 ", t.dump())
        t.key("F10")
        self.assertExitCode(t, 0)


if __name__ == "__main__":
    pt.main()
