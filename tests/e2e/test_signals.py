"""A viewer ended by a signal gives the terminal back as it found it, and dies of that
signal; one killed while a window or the prompt is open too. Ctrl+Z where nothing could
continue the viewer leaves the terminal as it is."""

import os
import signal
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import session_pty as pt  # noqa: E402


class Signals(pt.ViewerTest):
    def run_until(self, sig, keys, wait):
        path = self.dir.file("a.vlg")
        pt.write_log(path, [pt.session(i + 1) for i in range(50)])
        t = self.start([path])
        t.wait_text(24, "F10Exit")
        for k in keys:
            t.key(k)
        if wait:
            t.wait_text(*wait)
        os.kill(t.pid, sig)
        status = t.wait_exit()
        self.assertTrue(os.WIFSIGNALED(status), "status %r" % status)
        self.assertEqual(os.WTERMSIG(status), sig)
        self.assertRestored(t)

    def test_sigterm_in_the_list(self):
        self.run_until(signal.SIGTERM, [], None)

    def test_sighup_in_the_list(self):
        self.run_until(signal.SIGHUP, [], None)

    def test_sigterm_in_the_search_prompt(self):
        self.run_until(signal.SIGTERM, ["F7", "abc"], (11, "abc"))

    def test_sighup_in_the_details_window(self):
        self.run_until(signal.SIGHUP, ["F3"], (8, "@fidonet"))

    def test_ctrl_z_without_job_control_is_ignored(self):
        # The viewer leads its session, as a terminal's first process does: no shell could
        # continue it. Out of raw mode even for a moment, the bytes that follow would be
        # signals from the terminal (Ctrl+\\ is SIGQUIT).
        path = self.dir.file("a.vlg")
        pt.write_log(path, [pt.session(i + 1) for i in range(50)])
        t = self.start([path], keep_slave=True)
        t.wait_text(24, "F10Exit")
        raw_mode = t.termios_now()
        mark = len(t.raw)
        for _ in range(20):
            t.send(b"\x1a\x1c\x1a\x19\x1c\x1a")
        t.key("Down")
        t.wait_quiet(0.2)
        self.assertFalse(b"\x1b[?1049l" in t.raw[mark:], "the terminal was given back")
        self.assertEqual(t.termios_now(), raw_mode)
        t.key("F10")
        self.assertExitCode(t, 0)
        self.assertRestored(t)
        self.assertEqual(t.termios_now(), t.termios_before)


if __name__ == "__main__":
    pt.main()
