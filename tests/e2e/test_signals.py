"""A viewer ended by a signal gives the terminal back as it found it, and dies of that
signal; one killed while a window or the prompt is open too."""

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


if __name__ == "__main__":
    pt.main()
