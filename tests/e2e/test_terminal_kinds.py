"""What the viewer makes of the terminal it finds: NO_COLOR, a TERM whose terminfo entry
can't address the cursor, a monochrome hardware terminal, and keys from the terminal when
standard input is something else."""

import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import session_pty as pt  # noqa: E402

MOUSE_AND_SCREEN_MODES = (b"\x1b[?1000h", b"\x1b[?1002h", b"\x1b[?1003h", b"\x1b[?1006h",
                          b"\x1b[?1049h")


def colour_parameters(raw):
    """Parameters of the SGR sequences that set a colour (30-49, 90-107, 38;..., 48;...)."""
    found = []
    for params in re.findall(rb"\x1b\[([0-9;]*)m", raw):
        for p in params.split(b";"):
            n = int(p or b"0")
            if 30 <= n <= 49 or 90 <= n <= 107:
                found.append(n)
    return found


class TerminalKinds(pt.ViewerTest):
    def setUp(self):
        super().setUp()
        self.path = self.dir.file("a.vlg")
        pt.write_log(self.path, [pt.session(i + 1) for i in range(40)])

    def test_no_color_keeps_the_highlight_in_reverse(self):
        t = self.start([self.path], env={"NO_COLOR": "1"})
        t.wait_text(24, "F10Exit")
        t.wait_text(22, "2:5020/40 ")
        self.assertEqual(colour_parameters(bytes(t.raw)), [])
        self.assertTrue(t.attr(22, 5).reverse, "the highlight")
        for row in range(2, 22):
            self.assertFalse(t.attr(row, 5).reverse, "list row %d" % row)
            self.assertTrue(t.attr(row, 5).bold, "list row %d" % row)
        self.assertFalse(t.attr(24, 0).reverse, "a key's name")
        self.assertTrue(t.attr(24, 2).reverse, "its label")
        t.key("Up")
        t.wait_for(lambda: t.attr(21, 5).reverse and not t.attr(22, 5).reverse, "the highlight up")
        t.key("F10")
        self.assertExitCode(t, 0)
        self.assertRestored(t)

    def test_a_terminal_without_cursor_addressing_is_refused(self):
        # Also while the first log is still being indexed: a slowed scan that would take
        # minutes is stopped, not waited for.
        slow = self.log("slow.vlg", 20000)
        for path, env in ((self.path, {}), (slow, {"VLG_TEST_SCAN_DELAY_MS": "500"})):
            with self.subTest(path=path):
                t = self.start([path], env=dict(env, TERM="dumb"), keep_slave=True)
                self.assertExitCode(t, 2)
                out = bytes(t.raw).decode()
                self.assertEqual(out.strip().splitlines(),
                                 ["vlgview: the terminal (TERM=dumb) can't address the cursor"])
                self.assertNotIn("\x1b", out)
                self.assertEqual(t.termios_now(), t.termios_before)

    def test_vt100_gets_ascii_and_no_mouse_or_alternate_screen(self):
        t = self.start([self.path], env={"TERM": "vt100"}, keep_slave=True)
        t.wait_text(24, "F10Exit")
        t.wait_text(22, "2:5020/40 ")
        raw = bytes(t.raw)
        for mode in MOUSE_AND_SCREEN_MODES:
            self.assertNotIn(mode, raw)
        self.assertEqual(colour_parameters(raw), [])
        self.assertTrue(all(b < 0x80 for b in raw), "only ASCII is sent")
        self.assertTrue(t.attr(22, 5).reverse, "the highlight")
        self.assertNotIn("═", t.line(1))
        t.key("F10")
        self.assertExitCode(t, 0)
        self.assertRestored(t)
        self.assertEqual(t.termios_now(), t.termios_before)
        # No alternate screen to leave: the screen is cleared instead.
        self.assertEqual([t.line(r).strip() for r in range(t.rows)], [""] * t.rows)

    def test_keys_come_from_the_terminal_whatever_standard_input_is(self):
        # As xargs starts it: standard input /dev/null.
        t = self.start(["-c", 'exec "$0" "$@" < /dev/null', pt.VLGVIEW, self.path],
                       binary="/bin/sh")
        t.wait_text(24, "F10Exit")
        t.wait_text(22, "2:5020/40 ")
        t.key("Up")
        t.wait_for(lambda: pt.highlighted_row(t) == 21, "the highlight up")
        t.key("F10")
        self.assertExitCode(t, 0)
        self.assertRestored(t)


if __name__ == "__main__":
    pt.main()
