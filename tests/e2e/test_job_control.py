"""The viewer as a job of a real shell (bash in tmux): suspended with Ctrl+Z and then killed,
by the shell's kill %1 or by a signal from elsewhere before fg, it ends without touching the
terminal the shell has back: the shell's screen stays, nothing is typed into it, the process
is gone. Two ending signals back to back leave the modes as they were."""

import os
import shutil
import signal
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import session_pty as pt  # noqa: E402

WAIT = pt.WAIT


class Shell:
    """bash --norc in a tmux window of its own (a private server), 80x25."""

    def __init__(self, folder):
        self.socket = os.path.join(folder, "tmux")
        self.tmux("new-session", "-d", "-x", "80", "-y", "25", "-s", "job",
                  "env -i PATH=/usr/bin:/bin HOME=%s TERM=xterm-256color LANG=C.UTF-8 TZ=UTC "
                  "PS1='$ ' bash --norc --noprofile" % folder)
        self.tmux("set-option", "-g", "status", "off")
        self.shell_pid = int(self.tmux("display-message", "-p", "-t", "job", "#{pane_pid}"))
        self.wait_for(lambda: self.screen().rstrip().endswith("$"), "the prompt")

    def tmux(self, *args):
        return subprocess.run(["tmux", "-S", self.socket] + list(args), check=True,
                              capture_output=True, text=True, timeout=WAIT).stdout.strip()

    def screen(self):
        return self.tmux("capture-pane", "-p", "-t", "job")

    def type(self, text, enter=True):
        self.tmux("send-keys", "-t", "job", "-l", text)
        if enter:
            self.tmux("send-keys", "-t", "job", "Enter")

    def key(self, name):
        self.tmux("send-keys", "-t", "job", name)

    def wait_for(self, predicate, what, timeout=WAIT):
        deadline = time.monotonic() + timeout
        while not predicate():
            if time.monotonic() > deadline:
                raise AssertionError("timed out waiting for %s; screen:\n%s" % (what, self.screen()))
            time.sleep(0.05)

    def command(self, text):
        """Runs a command line and waits for the prompt after it; returns what it printed."""
        marker = "done-%d" % time.monotonic_ns()
        line = "%s; echo %s\n" % (text, marker)
        self.type(line[:-1])
        # The shell may tell of a job's change before its next prompt.
        self.wait_for(lambda: marker in self.screen().split("\n")
                      and self.screen().rstrip().endswith("$"), "the command's end")
        out = "\n" + self.screen()
        return out[out.rfind(line) + len(line):out.rfind("\n%s\n" % marker) + 1]

    def child(self, name):
        """The pid of the shell's child whose command is name, or None."""
        for entry in os.listdir("/proc"):
            if not entry.isdigit():
                continue
            try:
                with open("/proc/%s/stat" % entry) as f:
                    fields = f.read().rsplit(")", 1)
                with open("/proc/%s/comm" % entry) as f:
                    comm = f.read().strip()
            except OSError:
                continue
            if int(fields[1].split()[1]) == self.shell_pid and comm == name:
                return int(entry)
        return None

    def state(self, pid):
        try:
            with open("/proc/%d/stat" % pid) as f:
                return f.read().rsplit(")", 1)[1].split()[0]
        except OSError:
            return None

    def close(self):
        subprocess.run(["tmux", "-S", self.socket, "kill-server"], capture_output=True)


@unittest.skipIf(shutil.which("tmux") is None or shutil.which("bash") is None,
                 "tmux and bash are needed")
class JobControl(pt.ViewerTest):
    def setUp(self):
        super().setUp()
        self.shell = Shell(self.dir.path)
        self.path = self.dir.file("a.vlg")
        pt.write_log(self.path, [pt.session(i + 1) for i in range(40)])
        self.modes = self.shell.command("stty -a")

    def tearDown(self):
        self.shell.close()
        super().tearDown()

    def start_viewer(self):
        self.shell.command("clear")
        self.shell.type("%s %s" % (pt.VLGVIEW, self.path))
        self.shell.wait_for(lambda: "F10Exit" in self.shell.screen(), "the viewer's screen")
        pid = self.shell.child("vlgview")
        self.assertIsNotNone(pid)
        return pid

    def suspend(self, pid):
        self.shell.key("C-z")
        self.shell.wait_for(lambda: "Stopped" in self.shell.screen(), "the job stopped")
        self.shell.wait_for(lambda: self.shell.screen().rstrip().endswith("$"), "the prompt")
        self.assertEqual(self.shell.state(pid), "T")
        return self.shell.screen()

    def assert_gone(self, pid):
        deadline = time.monotonic() + WAIT
        while self.shell.state(pid) not in (None, "Z") and time.monotonic() < deadline:
            time.sleep(0.05)
        self.assertIn(self.shell.state(pid), (None, "Z"), "the viewer still runs")

    def assert_shell_untouched(self, before):
        """The lines the shell showed stay, a command runs whole, nothing was typed in, and the
        modes are the shell's own."""
        self.assertEqual(self.shell.command("echo hello"), "hello\n")
        screen = self.shell.screen()
        self.assertNotIn("command not found", screen)
        self.assertNotIn("\x1b", screen)
        self.assertTrue(screen.startswith(before.split("\n", 1)[0]), screen)
        self.assertEqual(self.shell.command("stty -a"), self.modes)

    def test_ctrl_z_then_kill_from_the_shell(self):
        for _ in range(3):
            pid = self.start_viewer()
            before = self.suspend(pid)
            self.shell.command("kill %1")
            self.assert_gone(pid)
            self.shell.command("wait")  # the shell reports the job's end
            self.assert_shell_untouched(before)
            self.assertNotIn("Stopped", self.shell.command("jobs"))

    def test_ctrl_z_then_a_signal_from_elsewhere_then_fg(self):
        for sig in (signal.SIGTERM, signal.SIGHUP, signal.SIGINT):
            with self.subTest(signal=sig.name):
                pid = self.start_viewer()
                before = self.suspend(pid)
                os.kill(pid, sig)
                self.assertEqual(self.shell.state(pid), "T")  # stopped, the signal pending
                # Alone on its line: a job that SIGINT ends makes bash drop the rest of it.
                self.shell.type("fg")
                self.assert_gone(pid)
                self.shell.wait_for(lambda: self.shell.screen().rstrip().endswith("$"),
                                    "the prompt")
                self.assert_shell_untouched(before)

    def test_two_ending_signals_back_to_back(self):
        for first, second in ((signal.SIGTERM, signal.SIGINT), (signal.SIGINT, signal.SIGTERM),
                              (signal.SIGHUP, signal.SIGTERM)):
            with self.subTest(signals=(first.name, second.name)):
                for _ in range(4):
                    pid = self.start_viewer()
                    os.kill(pid, first)
                    os.kill(pid, second)
                    self.assert_gone(pid)
                    self.shell.wait_for(lambda: self.shell.screen().rstrip().endswith("$"),
                                        "the prompt")
                    # The status is one of the two's: the one whose handler ran first.
                    status = self.shell.command("echo status $?")
                    self.assertIn(status, ("status %d\n" % (128 + first),
                                           "status %d\n" % (128 + second)))
                    self.assertEqual(self.shell.command("stty -a"), self.modes)

    def test_bg_stops_it_again_until_fg_or_kill(self):
        # Continued in the background it would use the terminal: it stops again, and then
        # fg takes it back, or kill ends it without a word to the shell's terminal.
        for end in ("fg", "kill %1"):
            with self.subTest(end=end):
                pid = self.start_viewer()
                before = self.suspend(pid)
                self.shell.command("bg")
                self.shell.wait_for(lambda: self.shell.state(pid) == "T", "stopped again")
                if end == "fg":
                    self.shell.type("fg")
                    self.shell.wait_for(lambda: "F10Exit" in self.shell.screen(), "the viewer")
                    self.shell.key("F10")
                    self.assert_gone(pid)
                    self.shell.wait_for(lambda: self.shell.screen().rstrip().endswith("$"),
                                        "the prompt")
                    self.assertEqual(self.shell.command("stty -a"), self.modes)
                else:
                    self.shell.command("kill %1")
                    self.assert_gone(pid)
                    self.shell.command("wait")
                    self.assert_shell_untouched(before)

    def test_fg_takes_the_terminal_again(self):
        pid = self.start_viewer()
        self.suspend(pid)
        self.shell.type("fg")
        self.shell.wait_for(lambda: "F10Exit" in self.shell.screen(), "the viewer again")
        self.assertIn("2:5020/40 ", self.shell.screen())
        self.shell.key("F10")
        self.assert_gone(pid)
        self.shell.wait_for(lambda: self.shell.screen().rstrip().endswith("$"), "the prompt")
        self.assertEqual(self.shell.command("stty -a"), self.modes)


if __name__ == "__main__":
    pt.main()
