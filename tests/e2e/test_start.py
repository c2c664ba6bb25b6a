"""The built viewer in a pseudo-terminal: the first screen on 80x25 and 132x43, small
screens, the command line's own output, no terminal at all, and the terminal given back."""

import os
import re
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import session_pty as pt  # noqa: E402

KEY_BAR_80 = "F1Help  F2ShwAllF3Info  F4      F5      F6Next  F7SchFwdF8      F9ReLoadF10Exit "
HEADER = "═════ Date ══════ Type ═══ Time ════ Address ═══════════ Sent ═══ Receive ══"


class FirstScreen(pt.ViewerTest):
    def records(self, n):
        return [pt.session(i + 1, sent=10 * (i + 1)) for i in range(n)]

    def test_80_by_25(self):
        path = self.dir.file("velta!.vlg")
        pt.write_log(path, self.records(40))
        t = self.start([path])
        t.wait_text(24, "F10Exit")
        t.wait_text(22, "2:5020/40 ")
        title = t.line(0)
        self.assertEqual(title.strip(), path)
        self.assertEqual(title.index(path), 40 - (len(path) + 1) // 2)
        self.assertEqual(t.line(1), "╔═" + HEADER + "═╗")
        self.assertEqual(t.line(23), "╚" + "═" * 78 + "╝")
        # The newest 21 records, oldest at the top, each with its separators.
        for row in range(2, 23):
            line = t.line(row)
            self.assertIn("2:5020/%d " % (row + 18), line)
            self.assertEqual(line[1:].count(" │ "), 5, line)
            self.assertIn(" Out  │ 00:02:05 │ ", line)
        self.assertEqual(t.line(24), KEY_BAR_80)
        # The highlight bar on the last line stands out from the lines above it.
        self.assertNotEqual(t.attr(22, 5).bg, t.attr(21, 5).bg)
        self.assertEqual(t.attr(21, 5).bg, t.attr(2, 5).bg)
        t.key("Esc")
        self.assertExitCode(t, 0)
        self.assertRestored(t)

    def test_132_by_43(self):
        path = self.dir.file("a.vlg")
        pt.write_log(path, self.records(100))
        t = self.start([path], rows=43, columns=132)
        t.wait_text(42, "F10Exit")
        t.wait_text(40, "2:5020/100 ")
        # From 100 columns on, the wide columns' names stand over them.
        self.assertEqual(t.line(1), "╔═" + HEADER +
                         " Year ═════ Domain ═══════ Hands ═══ Proto ══════════╗")
        self.assertEqual(t.line(41)[0], "╚")
        self.assertIn("2:5020/62 ", t.line(2))
        bar = t.line(42)
        for slot, name in enumerate(["F1Help", "F2ShwAll", "F3Info", "F4", "F5", "F6Next",
                                     "F7SchFwd", "F8", "F9ReLoad"]):
            self.assertEqual(bar[13 * slot:13 * slot + len(name)], name)
        self.assertEqual(bar[117:124], "F10Exit")
        t.key("F10")
        self.assertExitCode(t, 0)
        self.assertRestored(t)

    def test_small_screens_run_and_cut_the_name(self):
        path = self.dir.file("a-log-with-a-name-longer-than-the-screen.vlg")
        pt.write_log(path, self.records(30))
        for rows, columns in ((20, 40), (6, 12), (2, 5)):
            with self.subTest(size=(rows, columns)):
                t = self.start([path], rows=rows, columns=columns)
                t.wait_for(lambda: path[-columns:] == t.line(0) or rows < 3 and "vlg" in t.line(0),
                           "the name's last part")
                t.key("Alt-X")
                self.assertExitCode(t, 0)
                self.assertRestored(t)


class FileNames(pt.ViewerTest):
    def test_a_name_shows_as_the_locale_reads_it(self):
        name = "сессии.vlg"
        path = self.dir.file(name)
        pt.write_log(path, self.records(5))
        for locale, shown in (("C.UTF-8", name), ("C", "?" * 12 + ".vlg")):
            with self.subTest(locale=locale):
                t = self.start([name], cwd=self.dir.path, env={"LANG": locale, "LC_ALL": locale})
                t.wait_text(6, "2:5020/5 ")
                self.assertEqual(t.line(0).strip(), shown)
                t.key("Alt-0", then=(5, shown))
                t.key("Esc")
                t.wait_for(lambda: "Select file" not in t.line(4), "the list to close")
                t.key("Esc")
                self.assertExitCode(t, 0)

    records = FirstScreen.records


class CommandLine(pt.ViewerTest):
    def test_usage_text_needs_no_terminal_modes(self):
        t = self.start([])
        self.assertExitCode(t, 0)
        out = bytes(t.raw).decode()
        self.assertIn("Veltrane! Binary Log Viewer   ver 0.3  Jul 04 1998", out)
        self.assertIn("vlgview <FileName> [<FileName> ...]", out)
        self.assertNotIn("\x1b", out)

    def test_messages_come_before_the_screen_is_taken(self):
        path = self.dir.file("a.vlg")
        pt.write_log(path, [pt.session(1)])
        t = self.start([self.dir.file("missing.vlg"), path])
        t.wait_text(0, path)
        raw = bytes(t.raw)
        message = raw.find(b"Can't find")
        self.assertGreaterEqual(message, 0)
        self.assertLess(message, raw.find(b"\x1b[?1049h"))
        t.key("Esc")
        self.assertExitCode(t, 0)
        self.assertRestored(t)

    def test_without_a_terminal_for_the_keys_it_says_so_and_ends_with_2(self):
        """Standard output a terminal, but no controlling terminal and standard input none:
        nothing to read keys from."""
        path = self.dir.file("a.vlg")
        pt.write_log(path, [pt.session(1)])
        run, shown = pt.run_without_keys([pt.VLGVIEW, path])
        self.assertEqual(run.returncode, 2)
        self.assertEqual(shown, b"")
        self.assertEqual(len(run.stderr.decode().splitlines()), 1, run.stderr)


# Starts the viewer (argv[1:]) under a resource limit, as ulimit would set it, with no
# descriptor but the standard three.
LIMITED = ("import os, resource, sys\nos.closerange(3, 65536)\n"
           "resource.setrlimit(resource.RLIMIT_%s, (%d, %d))\nos.execv(sys.argv[1], sys.argv[1:])")


@unittest.skipIf(pt.sanitized(), "the sanitizers' runtimes need descriptors and memory of their own")
class Limits(pt.ViewerTest):
    def start_limited(self, resource_name, limit, path):
        """The viewer under the limit: (its wait status, the text after the screen was given
        back, whether it showed its screen, the screen after f); F10 ends one that runs."""
        t = self.start(["-c", LIMITED % (resource_name, limit, limit), pt.VLGVIEW, path],
                       binary=sys.executable)
        shown = False
        try:
            t.wait_for(lambda: "F10Exit" in t.line(24), "the key bar", timeout=10)
            shown = True
        except AssertionError:
            pass  # ended before it: the status and the line tell why
        after_f = None
        if shown:
            t.send(b"f")
            t.wait_for(lambda: "(following)" in t.line(0) or "Can't follow" in t.dump(),
                       "following, or why not")
            after_f = t.dump()
            t.send("Esc")
            t.wait_quiet(0.2)
            t.send("F10")
        status = t.wait_exit()
        self.assertRestored(t)
        t.close()
        return status, bytes(t.raw).rsplit(b"\x1b[?1049l", 1)[-1], shown, after_f

    def test_no_descriptor_or_memory_for_a_thread(self):
        # Whatever start-up can't have ends it with the terminal given back, one line that
        # names what failed, and 2; never a screen that flashes and a silent 0. Once started,
        # f without a descriptor for the watch says so.
        path = self.dir.file("a.vlg")
        pt.write_log(path, [pt.session(i + 1) for i in range(30)])
        cases = [("NOFILE", n) for n in range(4, 16)] + [("AS", mib << 20) for mib in range(6, 40, 2)]
        lines = set()
        for name, limit in cases:
            with self.subTest(limit="%s %d" % (name, limit)):
                status, after, shown, after_f = self.start_limited(name, limit, path)
                self.assertTrue(os.WIFEXITED(status), status)
                code = os.WEXITSTATUS(status)
                text = after.decode(errors="replace")
                if shown:
                    self.assertEqual(code, 0)
                    lines.update(re.findall(r"Can't follow: [a-z ]+[a-z]", after_f))
                elif code == 7:
                    self.assertIn("Not enough memory!", bytes(self.terminals[-1].raw).decode())
                else:
                    self.assertEqual(code, 2, text)
                    self.assertRegex(text, r"^(\x1b\[\?25h)?(\x1b\[c)?vlgview: can't [a-z ]+: [^\r\n]+\r\n$")
                    lines.add(text.rsplit("vlgview:", 1)[1].strip())
        self.assertIn("can't start the keyboard thread: Too many open files", lines)
        self.assertIn("Can't follow: too many open files", lines)
        self.assertIn("can't start the keyboard thread: Resource temporarily unavailable", lines)


if __name__ == "__main__":
    pt.main()
