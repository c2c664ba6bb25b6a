"""However the viewer is ended (SIGINT, SIGTERM, SIGHUP, SIGQUIT, any other signal whose
default action ends a process, or its terminal closed under it), the terminal gets back
every mode it had, in a plain terminal and in one that speaks the kitty keyboard protocol,
and the viewer leaves no process behind; a signal mask or ignored SIGHUP it inherited
doesn't keep it running once its terminal is gone."""

import os
import re
import signal
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import session_pty as pt  # noqa: E402

HANG_UP = "terminal closed"

# Beyond INT, TERM, HUP and QUIT: every other signal that ends a process by default.
OTHER_ENDING_SIGNALS = [getattr(signal, name) for name in (
    "SIGPIPE", "SIGALRM", "SIGUSR1", "SIGUSR2", "SIGXCPU", "SIGXFSZ", "SIGVTALRM", "SIGPROF",
    "SIGSYS", "SIGTRAP", "SIGIO", "SIGPWR", "SIGSTKFLT", "SIGEMT") if hasattr(signal, name)]
OTHER_ENDING_SIGNALS += [signal.SIGRTMIN, signal.SIGRTMIN + 1, signal.SIGRTMAX]

# Starts the viewer (argv[1:]) after setting up the signals as a parent could have.
WRAPPER = "import os, signal, sys\n%s\nos.execv(sys.argv[1], sys.argv[1:])"


def signal_name(sig):
    try:
        return signal.Signals(sig).name
    except ValueError:
        return "SIGRTMIN+%d" % (sig - signal.SIGRTMIN)


def signal_sets(pid):
    """Per thread of pid: its blocked signals; and the process's ignored ones. A thread on its
    way out blocks every signal for its last moments: only what two looks a moment apart see
    of the same thread counts."""
    def bits(text):
        value = int(text, 16)
        return {n + 1 for n in range(64) if value >> n & 1}

    def look():
        blocked = {}
        ignored = set()
        for task in os.listdir("/proc/%d/task" % pid):
            try:
                with open("/proc/%d/task/%s/status" % (pid, task)) as f:
                    fields = dict(line.split(":", 1) for line in f if ":" in line)
            except OSError:
                continue  # a thread that has just ended
            blocked[task] = bits(fields["SigBlk"].strip())
            ignored = bits(fields["SigIgn"].strip())
        return blocked, ignored

    first, _ = look()
    time.sleep(0.2)
    second, ignored = look()
    return [first[task] & mask for task, mask in second.items() if task in first], ignored


def processes():
    """(pid, fields after the command name) of every process: state ppid pgrp session ..."""
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                yield int(entry), f.read().rsplit(")", 1)[1].split()
        except (OSError, IndexError):
            continue


def session_members(sid):
    """Processes of the session the viewer leads: anything it started would be one."""
    return [pid for pid, fields in processes() if int(fields[3]) == sid]


def children_of(pid):
    return [child for child, fields in processes() if int(fields[1]) == pid]


class Restore(pt.ViewerTest):
    def end(self, how, kitty, keys=(), shown=None):
        path = self.dir.file("a.vlg")
        pt.write_log(path, [pt.session(i + 1) for i in range(60)])
        # The keyboard-protocol query is answered in time on any sane machine; a start
        # that missed it is tried again rather than tested as a plain terminal.
        for _ in range(3):
            t = self.start([path], keep_slave=True, kitty=kitty)
            t.wait_text(24, "F10Exit")
            if not kitty or b"\x1b[>" in t.raw:
                break
            t.close()
        self.assertEqual(b"\x1b[>" in t.raw, kitty, "keyboard protocol pushed")
        if kitty:
            self.assertIn(b"\x1b[?1004h", t.raw)
        self.assertNotEqual(t.termios_now(), t.termios_before, "raw mode while running")
        for k in keys:
            t.key(k)
        if shown:
            t.wait_text(*shown)
        t.wait_quiet(0.2)
        self.assertEqual(children_of(t.pid), [])

        if how == HANG_UP:
            t.hang_up()
        else:
            os.kill(t.pid, how)
        status = t.wait_exit()
        if how == HANG_UP:
            # The kernel hangs the viewer up; ending on its own (no more input) is as good.
            self.assertTrue(os.WIFEXITED(status) or os.WTERMSIG(status) == signal.SIGHUP,
                            "status %r" % status)
        else:
            self.assertTrue(os.WIFSIGNALED(status), "status %r" % status)
            self.assertEqual(os.WTERMSIG(status), how)
        self.assertFalse(os.path.exists("/proc/%d" % t.pid), "the viewer is reaped")
        deadline = time.monotonic() + 5
        while session_members(t.pid) and time.monotonic() < deadline:
            time.sleep(0.05)
        self.assertEqual(session_members(t.pid), [], "processes left in the viewer's session")
        if how == HANG_UP:
            return  # the terminal is gone: no modes to give back
        self.assertEqual(t.termios_now(), t.termios_before)
        self.assertRestored(t)
        raw = bytes(t.raw)
        # Autowrap, switched off while running, is on again.
        self.assertGreater(raw.rfind(b"\x1b[?7h"), raw.rfind(b"\x1b[?7l"))
        # A cursor style set meanwhile is given back as the terminal's own.
        styles = re.findall(rb"\x1b\[([0-9]*) q", raw)
        if styles:
            self.assertEqual(styles[-1], b"0", styles)

    def test_every_way_to_end(self):
        for kitty in (False, True):
            for how in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP, signal.SIGQUIT, HANG_UP):
                name = how if how == HANG_UP else signal.Signals(how).name
                with self.subTest(how=name, kitty=kitty):
                    self.end(how, kitty)

    def test_quit_keys(self):
        """q, Q and Ctrl+C (its byte, or the kitty protocol's form) end the viewer as Esc."""
        path = self.dir.file("a.vlg")
        pt.write_log(path, [pt.session(i + 1) for i in range(30)])
        for kitty, key in ((False, b"q"), (False, b"Q"), (False, b"\x03"), (True, b"q"),
                           (True, b"\x1b[99;5u")):
            with self.subTest(key=key, kitty=kitty):
                t = self.start([path], keep_slave=True, kitty=kitty)
                t.wait_text(24, "F10Exit")
                t.send(key)
                self.assertExitCode(t, 0)
                self.assertEqual(t.termios_now(), t.termios_before)
                self.assertRestored(t)

    def test_every_other_signal_that_ends_a_process(self):
        for sig in OTHER_ENDING_SIGNALS:
            with self.subTest(signal=signal_name(sig)):
                self.end(sig, False)

    def test_terminal_closed_whatever_the_signals_inherited(self):
        path = self.dir.file("a.vlg")
        pt.write_log(path, [pt.session(i + 1) for i in range(60)])
        cases = [
            ("SIGHUP blocked", "signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGHUP})"),
            ("every signal blocked",
             "signal.pthread_sigmask(signal.SIG_BLOCK, signal.valid_signals())"),
            ("SIGHUP ignored, as nohup leaves it", "signal.signal(signal.SIGHUP, signal.SIG_IGN)"),
            ("SIGHUP ignored, during a drag of the thumb",
             "signal.signal(signal.SIGHUP, signal.SIG_IGN)"),
        ]
        sanitized = pt.sanitized()
        for name, setup in cases:
            with self.subTest(name):
                t = self.start(["-c", WRAPPER % setup, pt.VLGVIEW, path], binary=sys.executable,
                               keep_slave=True)
                t.wait_text(24, "F10Exit")
                if "drag" in name:
                    # The thumb stands at the bottom of the track: held there, never let go.
                    t.send(pt.sgr_press(18, 79))
                    t.send(pt.sgr_drag(10, 79))
                    t.wait_for(lambda: t.screen.buffer[7][79].data == "▓", "the thumb dragged up")
                blocked, ignored = signal_sets(t.pid)
                relied_on = {signal.SIGHUP, signal.SIGINT, signal.SIGTERM, signal.SIGQUIT,
                             signal.SIGWINCH, signal.SIGTSTP, signal.SIGCONT, signal.SIGSEGV}
                for thread in blocked:
                    if sanitized and signal.SIGSEGV in thread:
                        continue  # the thread sanitizer's own, which blocks them all
                    self.assertEqual(thread & relied_on, set(), "blocked in a thread")
                self.assertEqual(signal.SIGHUP in ignored, "ignored" in name)
                t.hang_up()
                status = t.wait_exit()
                if "ignored" in name:
                    # No SIGHUP comes through: the terminal's end of input ends it.
                    self.assertTrue(os.WIFEXITED(status), "status %r" % status)
                else:
                    self.assertTrue(os.WIFEXITED(status) or os.WTERMSIG(status) == signal.SIGHUP,
                                    "status %r" % status)

    def test_signals_with_the_cursor_shown_in_the_prompt(self):
        for kitty in (False, True):
            for how in (signal.SIGINT, signal.SIGQUIT, HANG_UP):
                name = how if how == HANG_UP else signal.Signals(how).name
                with self.subTest(how=name, kitty=kitty):
                    self.end(how, kitty, keys=["F7", "abc"], shown=(11, "abc"))
                    raw = bytes(self.terminals[-1].raw)
                    self.assertIn(b"\x1b[?25h", raw[raw.find(b"Search fwd"):])


if __name__ == "__main__":
    pt.main()
