"""Packed and archived logs as sysops keep them: every packer and both archive kinds list as
the log itself does, members take their places in the file table, a damaged or cut gzip
shows what came before the damage and says so, a member past the offset limit says so,
Esc stops a slow unpacking and F9 reads it again; and the wait box grows a bar on long
work."""

import gzip
import os
import shutil
import subprocess
import sys
import tarfile
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import session_pty as pt  # noqa: E402

ENV = dict(os.environ, LANG="C.UTF-8", LC_ALL="C.UTF-8", TZ="UTC")

# Each packer as a command that packs FILE into FILE.ext and keeps FILE.
PACKERS = {
    "gz": ["gzip", "-k", "-f"],
    "bz2": ["bzip2", "-k", "-f"],
    "xz": ["xz", "-k", "-f"],
    "zst": ["zstd", "-q", "-f"],
    "lz4": ["lz4", "-q", "-f"],
}


def run(args, env=None):
    return subprocess.run([pt.VLGVIEW] + args, capture_output=True, env=env or ENV,
                          timeout=120)


def pack(path, ext):
    packed = path + "." + ext
    if ext == "Z":
        with open(packed, "wb") as out:
            subprocess.run(["compress", "-c", path], stdout=out, check=True)
    elif ext == "lz4":
        subprocess.run(PACKERS[ext] + [path, packed], check=True)
    else:
        subprocess.run(PACKERS[ext] + [path], check=True)
    return packed


class Packed(pt.ViewerTest):
    def test_every_packer_lists_what_the_log_lists(self):
        path = self.log("a.vlg", 3000, seed=4)
        for options in ([], ["--all"]):
            expected = run(options + [path]).stdout
            self.assertGreater(len(expected), 0)
            for ext in list(PACKERS) + ["Z"]:
                if ext != "Z" and shutil.which(PACKERS[ext][0]) is None:
                    self.skipTest("%s not installed (scripts/deps installs it)" % ext)
                with self.subTest(packer=ext, options=options):
                    packed = pack(path, ext)
                    # Known by content: the name says nothing.
                    hidden = self.dir.file("renamed-%s.log" % ext)
                    os.replace(packed, hidden)
                    printed = run(options + [hidden])
                    self.assertEqual(printed.returncode, 0, printed.stderr)
                    self.assertEqual(printed.stderr, b"")
                    self.assertEqual(printed.stdout, expected)

    def test_archives_give_each_member_in_their_order(self):
        a = self.log("a.vlg", 300, seed=1)
        b = self.log("b.vlg", 200, seed=2)
        empty = self.dir.file("empty.vlg")
        open(empty, "wb").close()
        expected = {name: run([path]).stdout for name, path in (("a.vlg", a), ("b.vlg", b))}
        archives = []
        zipped = self.dir.file("logs.zip")
        with zipfile.ZipFile(zipped, "w", zipfile.ZIP_DEFLATED) as z:
            z.write(b, "night/b.vlg")
            z.write(empty, "empty.vlg")
            z.writestr("night/", "")
            z.write(a, "a.vlg")
        archives.append((zipped, ["night/b.vlg", "a.vlg"]))
        for mode, name in (("w", "logs.tar"), ("w:gz", "logs.tgz"), ("w:xz", "logs.tar.xz")):
            packed = self.dir.file(name)
            with tarfile.open(packed, mode) as t:
                t.add(a, "a.vlg")
                t.add(empty, "empty.vlg")
                t.add(b, "day/b.vlg")
            archives.append((packed, ["a.vlg", "day/b.vlg"]))
        for archive, members in archives:
            with self.subTest(archive=os.path.basename(archive)):
                printed = run([archive])
                self.assertEqual(printed.returncode, 0, printed.stderr)
                parts = printed.stdout.split(b"\n\n")
                self.assertEqual(len(parts), len(members))
                for part, member in zip(parts, members):
                    head, _, lines = part.partition(b"\n")
                    self.assertEqual(head.decode(), "==> %s:%s <==" % (archive, member))
                    self.assertEqual(lines.rstrip(b"\n"),
                                     expected[os.path.basename(member)].rstrip(b"\n"))

    def test_members_past_the_tenth_are_extra_parameters(self):
        path = self.log("a.vlg", 20)
        archive = self.dir.file("many.zip")
        with zipfile.ZipFile(archive, "w") as z:
            for i in range(12):
                z.write(path, "log%02d.vlg" % i)
        printed = run([archive])
        self.assertEqual(printed.stderr.decode().count("Extra parameter ignored!"), 2)
        self.assertIn(b"==> %s:log09.vlg <==" % archive.encode(), printed.stdout)
        self.assertNotIn(b"log10.vlg", printed.stdout)

    def test_a_damaged_gzip_lists_what_came_before_the_damage(self):
        path = self.log("a.vlg", 3000, seed=5)
        whole = run([path]).stdout.splitlines()
        packed = pack(path, "gz")
        with open(packed, "rb") as f:
            data = f.read()
        cut = self.dir.file("cut.gz")
        with open(cut, "wb") as f:
            f.write(data[:len(data) // 2])
        printed = run([cut])
        self.assertEqual(printed.returncode, 0)
        self.assertEqual(printed.stderr.decode(),
                         "%s: packed log damaged, listed up to there\n" % cut)
        lines = printed.stdout.splitlines()
        self.assertGreater(len(lines), 100)
        self.assertLess(len(lines), len(whole))
        self.assertEqual(lines, whole[:len(lines)])

        # On screen: the records up to the damage, and the message once.
        t = self.start([cut, path])
        t.wait_text(11, "Packed log damaged: shown up to there")
        t.key("Enter")
        t.wait_for(lambda: "Packed log damaged" not in t.line(11), "the message to close")
        t.wait_text(22, lines[-1].decode()[:40])
        t.key("F6", then=(0, path))
        t.key("F6", then=(0, cut))
        t.wait_quiet()
        self.assertNotIn("damaged", t.line(11))
        t.key("F10")
        self.assertExitCode(t, 0)

    def test_a_member_past_the_offset_limit_is_shown_up_to_there(self):
        path = self.dir.file("a.vlg")
        pt.write_log(path, [pt.session(i + 1) for i in range(200)])
        archive = self.dir.file("logs.tgz")
        with tarfile.open(archive, "w:gz") as t:
            t.add(path, "a.vlg")
        env = dict(ENV, VLG_TEST_INDEX_LIMIT="3000")
        printed = run([archive], env=env)
        self.assertIn(b"larger than 4 GiB, listed up to there", printed.stderr)
        # Sessions begin every 61 bytes: the 50th at 2989 is the last one up to 3000.
        self.assertEqual(len(printed.stdout.splitlines()), 50)
        t = self.start([archive], env={"VLG_TEST_INDEX_LIMIT": "3000"})
        t.wait_text(11, "Log larger than 4 GiB: shown up to there")
        t.key("Enter")
        t.key("Ctrl-End", then=(22, "2:5020/50 "))
        self.assertEqual(t.line(0).strip(), archive + ":a.vlg")
        t.key("F10")
        self.assertExitCode(t, 0)

    def test_esc_stops_a_slow_unpacking_and_f9_reads_it_again(self):
        path = self.dir.file("a.vlg")
        pt.write_log(path, [pt.session(i + 1) for i in range(3000)])
        packed = self.dir.file("a.vlg.gz")
        with open(path, "rb") as f, gzip.open(packed, "wb", compresslevel=0) as out:
            out.write(f.read())
        # Blocks of 4 KiB, each after 20 ms: half a second for the first of the records.
        t = self.start([packed], env={"VLG_TEST_SCAN_DELAY_MS": "20"})
        t.wait_text(11, "Wait...")
        t.pause(0.4)
        t.key("Esc", then=(11, "Reading stopped"))
        t.key("Enter")
        t.wait_for(lambda: "Reading stopped" not in t.line(11) and "F10Exit" in t.line(24),
                   "the list of what was unpacked")
        self.assertNotIn("2:5020/3000 ", t.line(22))
        self.assertEqual(pt.list_problems(t), [])
        # F9 unpacks it again, this time to its end; the box grows its bar meanwhile.
        t.key("F9")
        t.wait_text(12, "%", timeout=10)
        t.wait_for(lambda: "Wait" not in t.line(11), "the end of the unpacking", timeout=60)
        t.key("Ctrl-End", then=(22, "2:5020/3000 "))
        t.key("F10")
        self.assertExitCode(t, 0)
        self.assertRestored(t)


class Progress(pt.ViewerTest):
    def test_a_slow_pipe_shows_what_came_after_a_second(self):
        fifo = self.dir.file("fifo.vlg")
        os.mkfifo(fifo)
        writer = os.open(fifo, os.O_RDWR)
        try:
            os.write(writer, pt.log_bytes([pt.session(i + 1) for i in range(5)]))
            t = self.start([fifo])
            t.wait_text(11, "Wait...")
            # Before the second: the box is the one-line box.
            self.assertNotIn("read", t.line(12))
            t.wait_text(12, "MiB read", timeout=5)
            self.assertIn("Wait...", t.line(11))
        finally:
            os.close(writer)
        t.wait_text(6, "2:5020/5 ")
        t.key("F10")
        self.assertExitCode(t, 0)

    def test_pipe_mode_tells_a_terminal_on_standard_error_how_far_it_is(self):
        import pty
        import threading
        import time
        fifo = self.dir.file("fifo.vlg")
        os.mkfifo(fifo)
        records = pt.log_bytes([pt.session(i + 1) for i in range(40)])

        def write_slowly():
            with open(fifo, "wb") as f:
                for k in range(0, len(records), 610):
                    f.write(records[k:k + 610])
                    f.flush()
                    time.sleep(0.3)

        for to_terminal in (True, False):
            with self.subTest(terminal=to_terminal):
                writer = threading.Thread(target=write_slowly)
                writer.start()
                master, slave = pty.openpty()
                err = slave if to_terminal else subprocess.PIPE
                p = subprocess.Popen([pt.VLGVIEW, fifo], stdout=subprocess.PIPE, stderr=err,
                                     env=ENV)
                os.close(slave)
                out, err_bytes = p.communicate(timeout=60)
                writer.join()
                said = b""
                if to_terminal:
                    while True:
                        try:
                            chunk = os.read(master, 4096)
                        except OSError:
                            break
                        if not chunk:
                            break
                        said += chunk
                else:
                    said = err_bytes
                os.close(master)
                self.assertEqual(p.returncode, 0)
                self.assertEqual(len(out.splitlines()), 40)
                if to_terminal:
                    self.assertIn(b"MiB read", said)
                    self.assertTrue(said.endswith(b"\r"), said[-60:])
                else:
                    self.assertEqual(said, b"")

    def test_a_short_job_keeps_the_box_as_it_was(self):
        path = self.log("a.vlg", 5000)
        t = self.start([path], env={"VLG_TEST_SCAN_DELAY_MS": "1"})
        seen = []
        t.wait_for(lambda: seen.append(t.line(12)) or "F10Exit" in t.line(24), "the list")
        self.assertFalse(any("%" in line or "read" in line for line in seen), seen)
        t.key("F10")
        self.assertExitCode(t, 0)


if __name__ == "__main__":
    pt.main()
