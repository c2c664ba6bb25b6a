"""The traffic chart of the built program in a terminal (c at 80x25 and 200x60, + and -, m,
Enter into the list, h, a resize with the chart open) and the report (--report) in UTF-8, in
ASCII and in code page 866, with its figures checked against the log decoded here."""

import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import session_pty as pt  # noqa: E402

DAY = 86400


def four_days():
    """Sessions at 01:00 UTC on 1998-07-04, 05, 07 and 08 (none on the 6th)."""
    days = [0, 1, 3, 4]
    sizes = [1000, 2625, 10, 4813]
    return [pt.session(i + 1, when=pt.START + d * DAY + 3600, sent=s, duration=60)
            for i, (d, s) in enumerate(zip(days, sizes))]


def report(args, env):
    full = dict(os.environ, TZ="UTC")
    full.update(env)
    return subprocess.run([pt.VLGVIEW, "--report"] + args, capture_output=True, env=full,
                          timeout=60)


class Chart(pt.ViewerTest):
    def test_the_chart_at_80x25(self):
        path = self.dir.file("a.vlg")
        pt.write_log(path, four_days())
        t = self.start([path], env={"TZ": "UTC"})
        t.wait_text(24, "F10Exit")
        t.send(b"c")
        t.wait_text(1, "Chart: ")
        self.assertIn("sessions by day", t.line(1))
        self.assertTrue(t.line(0).startswith(" 1998-07-08 Wed: 1 sessions (0 in, 1 out)"),
                        t.line(0))
        self.assertIn("1998-07-04", t.line(22))
        t.send(b"m")
        t.wait_text(1, "bytes by day")
        # 4813 of 5000 on 20 rows: 39 half steps, the top one a lower half block.
        self.assertEqual(t.line(2)[1:8], "  5000┤")
        self.assertEqual(t.line(2)[12], "▄")
        self.assertEqual(t.line(3)[12], "█")
        self.assertEqual(t.line(21)[10], " ")  # the 6th: empty
        t.send(b"+")
        t.wait_text(1, "bytes by week")
        t.send(b"-")  # days again, the cursor on the first of the week's: the 6th
        t.wait_for(lambda: t.line(0).startswith(" 1998-07-06 Mon: 0 sessions"), "the cursor")
        t.key("Left")
        t.wait_for(lambda: t.line(0).startswith(" 1998-07-05 Sun: 1 sessions"), "the cursor")
        t.key("Right")
        t.wait_for(lambda: t.line(0).startswith(" 1998-07-06 Mon"), "the cursor")
        t.key("Enter")
        t.wait_text(1, " Date ")
        # The 6th has no session: the 7th's, the third line, is highlighted.
        t.wait_for(lambda: pt.highlighted_row(t) == 4, "the highlight on the 7th's session")
        t.send(b"c")
        t.wait_text(1, "Chart: ")
        t.send(b"h")
        t.wait_text(1, "Busy hours: ")
        self.assertEqual(t.line(5)[9], "█")  # Tuesday at 01
        self.assertEqual(t.line(3)[9], " ")  # Monday
        t.key("Esc")
        t.wait_text(1, "sessions by day")
        t.key("Esc")
        t.wait_text(1, " Date ")
        t.key("F10")
        self.assertExitCode(t, 0)
        self.assertRestored(t)

    def test_the_chart_at_200x60_and_a_resize(self):
        path = self.dir.file("a.vlg")
        pt.write_log(path, four_days())
        t = self.start([path], rows=60, columns=200, env={"TZ": "UTC"})
        t.wait_text(59, "F10Exit")
        t.send(b"c")
        t.wait_text(1, "sessions by hour")
        t.wait_text(57, "1998-07-04")
        self.assertEqual(t.line(58)[0], "╚")
        t.resize(25, 80)
        t.wait_for(lambda: t.line(23).startswith("╚") and "sessions by hour" in t.line(1),
                   "the chart at 80x25")
        t.key("Esc")
        t.wait_text(1, " Date ")
        t.key("F10")
        self.assertExitCode(t, 0)
        self.assertRestored(t)

    def test_the_report_in_utf8_ascii_and_cp866(self):
        path = self.dir.file("a.vlg")
        pt.write_log(path, four_days() + [pt.event(255, when=pt.START + 4 * DAY + 7200)])
        utf8 = report([path], {"LANG": "C.UTF-8", "LC_ALL": "C.UTF-8"})
        self.assertEqual(utf8.returncode, 0, utf8.stderr)
        text = utf8.stdout.decode("utf-8")
        lines = text.splitlines()
        self.assertTrue(all(len(line) <= 79 for line in lines))
        self.assertIn("Period: 1998-07-04 01:00:00 to 1998-07-08 02:00:00", text)
        self.assertIn("Sessions      4 (0 in, 4 out)", text)
        self.assertIn("Problems      Err 1, Empt 0, unknown duration 0", text)
        self.assertIn("──────", text)
        # The links by bytes: node 4 (4813), 2 (2625), 1 (1000), 3 (10).
        links = [line.split()[0] for line in lines if line.startswith("2:5020/")]
        self.assertEqual(links, ["2:5020/4", "2:5020/2", "2:5020/1", "2:5020/3"])
        days = [line for line in lines if line.startswith("1998-07-0")]
        self.assertEqual(len(days), 5)
        self.assertTrue(days[2].startswith("1998-07-06 Mon      0      0"), days[2])
        self.assertIn("█", days[0])
        self.assertIn("Sat │   ██", text)  # Saturday at 01

        ascii_ = report([path], {"LANG": "C", "LC_ALL": "C"})
        self.assertEqual(ascii_.returncode, 0, ascii_.stderr)
        plain = ascii_.stdout.decode("ascii")
        self.assertIn("------", plain)
        self.assertIn("Sat |   ##", plain)
        self.assertIn("#", [line for line in plain.splitlines() if line.startswith("1998-07-04")][0])

        cp866 = report(["--charset=cp866", path], {"LANG": "C.UTF-8", "LC_ALL": "C.UTF-8"})
        self.assertEqual(cp866.returncode, 0, cp866.stderr)
        self.assertIn(b"\xc4\xc4\xc4\xc4", cp866.stdout)
        self.assertIn(b"Sat \xb3   \xdb\xdb", cp866.stdout)
        self.assertEqual(cp866.stdout.decode("cp866"), text)

        # The filter options apply; nothing matched is exit status 1, a bad charset 2.
        since = report(["--since=1998-07-07", path], {"LANG": "C.UTF-8"})
        self.assertIn("Sessions      2 (0 in, 2 out)", since.stdout.decode())
        self.assertIn("[since:1998-07-07]", since.stdout.decode())
        self.assertEqual(report(["--node=3:*", path], {}).returncode, 1)
        bad = report(["--charset=koi8", path], {})
        self.assertEqual(bad.returncode, 2)
        self.assertIn(b"unknown charset koi8", bad.stderr)


if __name__ == "__main__":
    pt.main()
