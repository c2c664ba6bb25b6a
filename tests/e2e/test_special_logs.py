"""Names that lead to something other than a regular file: devices, a directory, a socket
and FIFOs show at once, never waiting on them; a pipe is read into memory once and shown
from there; a scan that Esc stops, a log past the offset limit and F9 on a sparse 5 GiB
file say what they left out."""

import os
import socket
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import session_pty as pt  # noqa: E402

# A special file may never hold up the first screen. A hang is for ever; this leaves room
# for a loaded machine and the sanitizers, not for reading what a device sends.
AT_ONCE = 3.0 if not pt.sanitized() else 10.0


def list_is_empty(t):
    return all(t.line(r)[1:79].strip() == "" for r in range(2, 23))


def list_rows(t):
    return [t.line(r) for r in range(1, 23)]


class SpecialLogs(pt.ViewerTest):
    def good_log(self):
        path = self.dir.file("good.vlg")
        pt.write_log(path, [pt.session(i + 1) for i in range(30)])
        return path

    def test_special_files_before_a_good_log(self):
        fifo = self.dir.file("fifo.vlg")
        os.mkfifo(fifo)
        directory = self.dir.file("dir.vlg")
        os.mkdir(directory)
        listening = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.addCleanup(listening.close)
        sock = self.dir.file("socket.vlg")
        listening.bind(sock)
        listening.listen(1)
        good = self.good_log()
        for special in [fifo, "/dev/zero", "/dev/urandom", "/dev/tty", "/dev/stdin", directory,
                        sock]:
            with self.subTest(special=special):
                t = self.start([special, good])
                if special != fifo:  # a FIFO is read; the others can't be, and say so
                    t.wait_for(lambda: "Can't read " in t.line(11), "the message",
                               timeout=AT_ONCE)
                    t.key("Esc")
                t.wait_for(lambda: "F10Exit" in t.line(24), "the first screen", timeout=AT_ONCE)
                t.wait_for(lambda: list_is_empty(t), "an empty list")
                t.key("F6", then=(22, "2:5020/30 "))
                t.key("F10")
                self.assertExitCode(t, 0)
                self.assertRestored(t)

    def test_fifo_with_a_slow_writer_shows_what_came_when_esc_stops_the_read(self):
        fifo = self.dir.file("fifo.vlg")
        os.mkfifo(fifo)
        # Opened for reading and writing, it opens at once and is a writer before the
        # viewer looks: the viewer reads what comes until Esc.
        writer = os.open(fifo, os.O_RDWR)
        try:
            os.write(writer, pt.log_bytes([pt.session(i + 1) for i in range(5)]))
            t = self.start([fifo, self.good_log()])
            t.wait_text(11, "Wait...")
            t.key("Esc", then=(11, "Reading stopped"))
            t.key("Enter")
            t.wait_for(lambda: "Reading stopped" not in t.line(11), "the message to close")
            t.wait_text(6, "2:5020/5 ")
            # F9 reads on where the last read stopped, until the writer closes.
            os.write(writer, pt.log_bytes([pt.session(i + 6) for i in range(5)],
                                          start=pt.START + 300))
            t.key("F9")
            t.wait_text(11, "Wait...")
        finally:
            os.close(writer)
        t.wait_text(11, "2:5020/10 ")
        self.assertIn("2:5020/1 ", t.line(2))
        t.key("F6", then=(22, "2:5020/30 "))
        t.key("F10")
        self.assertExitCode(t, 0)

    def test_process_substitution_shows_the_same_list_as_the_file(self):
        path = self.log("a.vlg", 3000)
        command = "exec %s <(cat %s) %s" % (pt.VLGVIEW, path, path)
        t = self.start(["-c", command], binary="/bin/bash")
        t.wait_for(lambda: "F10Exit" in t.line(24) and t.line(0).strip() == "/dev/fd/63",
                   "the pipe's list")
        seen = {}
        for name in ("pipe", "file"):
            t.wait_quiet()
            for key in ["Ctrl-Home", "PgDn", "F2", "Ctrl-End", "F9", "PgUp"]:
                t.key(key)
                t.wait_quiet(0.15)
                seen.setdefault(name, []).append(list_rows(t))
            t.key("F2")
            t.wait_quiet()
            t.key("F6", then=(0, path))
        self.assertEqual(seen["pipe"], seen["file"])
        self.assertEqual(pt.list_problems(t), [])
        t.key("F10")
        self.assertExitCode(t, 0)

    def test_esc_stops_a_slowed_scan(self):
        path = self.log("a.vlg", 5000)
        t = self.start([path], env={"VLG_TEST_SCAN_DELAY_MS": "20"})
        t.wait_text(11, "Wait...")
        t.key("Esc", then=(11, "Indexing stopped"))
        t.key("Enter")
        t.wait_for(lambda: "Indexing stopped" not in t.line(11) and "F10Exit" in t.line(24),
                   "the list of what was indexed")
        self.assertFalse(list_is_empty(t))
        self.assertEqual(pt.list_problems(t), [])
        t.key("F10")
        self.assertExitCode(t, 0)
        self.assertRestored(t)

    def test_log_past_the_offset_limit_says_so_at_every_opening(self):
        path = self.dir.file("a.vlg")
        pt.write_log(path, [pt.session(i + 1) for i in range(200)])
        # Sessions begin every 61 bytes: the 50th at 2989 is the last one up to 3000.
        t = self.start([path], env={"VLG_TEST_INDEX_LIMIT": "3000"})
        for _ in range(2):
            t.wait_text(11, "Log larger than 4 GiB: shown up to there")
            t.key("Enter")
            t.wait_for(lambda: "Log larger" not in t.line(11), "the message to close")
            t.key("Ctrl-End", then=(22, "2:5020/50 "))
            t.key("F9")
        t.wait_text(11, "Log larger than 4 GiB")
        t.key("Enter")
        t.key("F10")
        self.assertExitCode(t, 0)

    def test_reload_of_a_sparse_5_gib_log_reads_no_further_than_4_gib(self):
        path = self.dir.file("sparse.vlg")
        subprocess.run(["truncate", "-s", "5G", path], check=True)
        t = self.start([path])
        t.wait_text(11, "Log larger than 4 GiB", timeout=120)
        t.key("Enter")
        t.wait_for(lambda: "Log larger" not in t.line(11), "the message to close")
        before = read_bytes(t.pid)
        t.key("F9")
        t.wait_text(11, "Log larger than 4 GiB", timeout=120)
        read = read_bytes(t.pid) - before
        self.assertGreaterEqual(read, 4 << 30)
        self.assertLess(read, (4 << 30) + (64 << 20))
        t.key("Enter")
        t.key("F10")
        self.assertExitCode(t, 0)


def read_bytes(pid):
    """Bytes the process has read so far, by any read call."""
    return pt.proc_number(pid, "io", "rchar:")


if __name__ == "__main__":
    pt.main()
