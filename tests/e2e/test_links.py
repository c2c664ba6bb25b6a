"""The links table of the built program: l at 80 x 25 and at 200 x 60, a new size with the
table open, Enter into a link's sessions and l back; --links in pipe mode as text, sorted by
--sort, and as CSV and JSON lines, every link checked against sums worked out here from the
log's bytes, and over several logs merged (--merge); the exit statuses."""

import csv
import io
import json
import os
import random
import struct
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import session_pty as pt  # noqa: E402

ENV = dict(os.environ, LANG="C.UTF-8", LC_ALL="C.UTF-8", TZ="UTC")
UNKNOWN = 360000


def run(args):
    return subprocess.run([pt.VLGVIEW] + args, capture_output=True, env=ENV, timeout=120)


def session_bytes(when, type_, address, duration, counts, domain):
    zone, net, node, point = address
    return struct.pack("<IBHHHHBBBI6I17s", when, type_, zone, net, node, point, 2, 3, 0,
                       duration, *counts, domain)


def peers_log(path, sessions=400, seed=5):
    """Sessions with a dozen peers, points and domains among them, other records between."""
    peers = [(2, 5020, 100, 0), (2, 5020, 100, 1), (2, 5020, 100, 2), (2, 5020, 3, 0),
             (2, 5030, 1, 0), (1, 100, 7, 0), (3, 633, 1, 0), (3, 633, 1, 9),
             (2, 450, 12, 0), (2, 450, 13, 0), (4, 1, 1, 0), (2, 5020, 101, 0)]
    domains = [b"fidonet", b"othernet", b"", b"fidonet.org"]
    rng = random.Random(seed)
    out = bytearray()
    when = pt.START
    for _ in range(sessions):
        when += rng.choice((0, 60, 600, 86400))
        duration = rng.choice((0, UNKNOWN + 5, 0xFFFFFFFF) + tuple(range(1, 50, 7)) * 3)
        counts = [rng.choice((0, rng.randrange(100000), 0xFFFFFF00)) for _ in range(6)]
        out += session_bytes(when, rng.choice((5, 6)), rng.choice(peers), duration, counts,
                             rng.choice(domains))
        if rng.random() < 0.3:
            out += struct.pack("<IBI", when, 1, 5)
    out += struct.pack("<IB", when + 5 * 86400, 255)  # the newest record: no session
    with open(path, "wb") as f:
        f.write(out)


def sessions_of(path):
    """The sessions of a log as dicts, decoded by the record lengths of the format, and the
    newest time of any record."""
    data = open(path, "rb").read()
    sessions, at, newest = [], 0, 0
    while at + 5 <= len(data):
        when, type_ = struct.unpack_from("<IB", data, at)
        body = 4 if type_ <= 4 else 56 if type_ in (5, 6) else 1 if type_ == 254 else 0
        if at + 5 + body > len(data):
            break
        newest = max(newest, when)
        if body == 56:
            fields = struct.unpack_from("<HHHHBBBI6I17s", data, at + 5)
            sessions.append({"time": when, "type": type_, "address": tuple(fields[0:4]),
                             "duration": fields[7], "counts": fields[8:14],
                             "domain": fields[14].split(b"\0")[0].decode("cp866")})
        at += 5 + body
    return sessions, newest


def expected_links(paths, wanted=lambda s: True):
    """The links of a log, or of several as one: their sessions in the order of the logs."""
    sessions, newest = [], 0
    for path in [paths] if isinstance(paths, str) else paths:
        more, latest = sessions_of(path)
        sessions += more
        newest = max(newest, latest)
    links = {}
    for s in sessions:
        if not wanted(s):
            continue
        e = links.setdefault(s["address"], {
            "in": 0, "out": 0, "time": 0, "unknown": 0, "speed_bytes": 0,
            "counts": [0] * 6, "first": s["time"], "last": 0, "domain": ""})
        e["in" if s["type"] == 5 else "out"] += 1
        total = sum(s["counts"])
        for k in range(6):
            e["counts"][k] += s["counts"][k]
        if s["duration"] < UNKNOWN:
            e["time"] += s["duration"]
            if s["duration"]:
                e["speed_bytes"] += total
        else:
            e["unknown"] += 1
        e["first"] = min(e["first"], s["time"])
        if s["time"] >= e["last"]:
            e["last"], e["domain"] = s["time"], s["domain"]
    for e in links.values():
        e["sent"] = e["counts"][0] + e["counts"][2] + e["counts"][4]
        e["received"] = e["counts"][1] + e["counts"][3] + e["counts"][5]
        e["cps"] = (e["speed_bytes"] + e["time"] // 2) // e["time"] if e["time"] else None
        e["days"] = (newest - e["last"]) // 86400
    return links


def address_text(address):
    zone, net, node, point = address
    return "%d:%d/%d" % (zone, net, node) + (".%d" % point if point else "")


def hms(seconds):
    return "%d:%02d:%02d" % (seconds // 3600, seconds // 60 % 60, seconds % 60)


def day(moment):
    return time.strftime("%Y-%m-%d", time.gmtime(moment))


def moment(when):
    return time.strftime("%Y-%m-%dT%H:%M:%S+00:00", time.gmtime(when))


def ordered(links, key, descending):
    """The addresses sorted by key, ties in the addresses' order whichever way."""
    return sorted(sorted(links), key=lambda a: key(links[a]), reverse=descending)


class Links(pt.ViewerTest):
    def test_table_at_80x25_and_200x60(self):
        path = self.dir.file("a.vlg")
        peers_log(path)
        links = expected_links(path)
        biggest = ordered(links, lambda e: e["sent"] + e["received"], True)[0]
        for rows, columns in ((25, 80), (60, 200)):
            t = self.start([path], rows, columns)
            t.wait_text(rows - 1, "F10Exit")
            t.send(b"l")
            t.wait_text(0, "a.vlg, by Sent+Received, largest first ")
            t.wait_text(rows - 1, "EnterSessions")  # the frame's last row: the frame is whole
            self.assertIn(" Links: ", t.line(0))
            header = t.line(1)
            for name in ("Address", "Sess", "In", "Out", "Time", "↓Sent", "↓Recv", "CPS",
                         "Last", "Days"):
                self.assertIn(name, header)
            self.assertEqual(("NmSnt" in header, "Domain" in header), (columns >= 100,) * 2)
            first = t.line(2).split()
            self.assertEqual(first[1], address_text(biggest))
            self.assertEqual(first[2], str(links[biggest]["in"] + links[biggest]["out"]))
            self.assertEqual(first[5], hms(links[biggest]["time"]))
            self.assertEqual(first[9], day(links[biggest]["last"]))
            if columns >= 100:
                self.assertIn(links[biggest]["domain"] or "1998", t.line(2))
            t.key("Esc", then=(rows - 1, "F10Exit"))
            self.assertIn("a.vlg", t.line(0))
            self.assertNotIn("Links", t.line(0))
            t.key("F10")
            self.assertExitCode(t, 0)
            self.assertRestored(t)

    def test_new_size_with_the_table_open_and_enter(self):
        path = self.dir.file("a.vlg")
        peers_log(path)
        t = self.start([path])
        t.wait_text(24, "F10Exit")
        t.send(b"l")
        t.wait_text(0, "a.vlg, by Sent")
        t.resize(40, 150)
        t.wait_for(lambda: "NmSnt" in t.line(1) and "1-9,0Sort" in t.line(39), "wide table")
        self.assertTrue(t.line(38).startswith("╚"))
        t.resize(25, 80)
        t.wait_for(lambda: "NmSnt" not in t.line(1) and "1-9,0Sort" in t.line(24), "the table")
        # Sorted by address, the first link's sessions, then back.
        t.send(b"1")
        t.wait_text(0, "by Address, ascending")
        t.wait_text(1, "↑Address")
        t.key("Enter", then=(0, "a.vlg [1:100/7]"))
        t.wait_text(24, "F10Exit")
        self.assertIn("1:100/7", t.line(2))
        t.send(b"l")
        t.wait_text(0, "a.vlg, by Address, ascending")
        t.wait_text(24, "EnterSessions")
        t.key("Esc", then=(24, "F10Exit"))
        self.assertNotIn("[", t.line(0))
        t.key("F10")
        self.assertExitCode(t, 0)
        self.assertRestored(t)

    def check_text(self, lines, links, order):
        self.assertEqual(lines[0].split(), ["Address", "Sess", "In", "Out", "Time", "Sent",
                                            "Received", "CPS", "Last", "Days"])
        self.assertEqual(len(lines) - 1, len(links))
        shown = []
        for line in lines[1:]:
            cells = line.split()
            address = tuple(int(x) for x in cells[0].replace(":", " ").replace("/", " ")
                            .replace(".", " ").split())
            address = address + (0,) * (4 - len(address))
            e = links[address]
            self.assertEqual(cells[1:], [
                str(e["in"] + e["out"]), str(e["in"]), str(e["out"]), hms(e["time"]),
                str(e["sent"]), str(e["received"]), "???" if e["cps"] is None else str(e["cps"]),
                day(e["last"]), str(e["days"])], line)
            shown.append(address)
        self.assertEqual(shown, order)

    def test_pipe_mode_text_against_the_logs_bytes(self):
        for name, make in (("peers.vlg", peers_log), ("mklog.vlg", None)):
            path = self.dir.file(name) if make else self.log(name, 3000, seed=4)
            if make:
                make(path)
            links = expected_links(path)
            printed = run(["--links", path])
            self.assertEqual(printed.returncode, 0, printed.stderr)
            self.check_text(printed.stdout.decode().splitlines(), links,
                            ordered(links, lambda e: e["sent"] + e["received"], True))
            silent = run(["--links", "--sort=-days", path])
            self.assertEqual(silent.returncode, 0, silent.stderr)
            self.check_text(silent.stdout.decode().splitlines(), links,
                            ordered(links, lambda e: e["days"], False))
        # With a filter, only what it lets through.
        path = self.dir.file("peers.vlg")
        zone2 = expected_links(path, lambda s: s["address"][0] == 2 and s["type"] == 5)
        printed = run(["--links", "--node=2:*", "--filter=in", "--sort=sess", path])
        self.check_text(printed.stdout.decode().splitlines(), zone2,
                        ordered(zone2, lambda e: e["in"] + e["out"], True))

    def test_pipe_mode_csv_and_json_lines(self):
        path = self.dir.file("a.vlg")
        peers_log(path)
        links = expected_links(path)

        def fields(e, address, empty):
            return {"address": address_text(address), "domain": e["domain"],
                    "sessions": e["in"] + e["out"], "in": e["in"], "out": e["out"],
                    "time": e["time"], "unknown_durations": e["unknown"],
                    "netmail_sent": e["counts"][0], "netmail_received": e["counts"][1],
                    "echomail_sent": e["counts"][2], "echomail_received": e["counts"][3],
                    "files_sent": e["counts"][4], "files_received": e["counts"][5],
                    "sent": e["sent"], "received": e["received"],
                    "cps": empty if e["cps"] is None else e["cps"],
                    "first": moment(e["first"]), "last": moment(e["last"]), "days": e["days"]}

        order = ordered(links, lambda e: e["sent"] + e["received"], True)
        printed = run(["--links", "--format=csv", path])
        self.assertEqual(printed.returncode, 0, printed.stderr)
        rows = list(csv.DictReader(io.StringIO(printed.stdout.decode())))
        self.assertEqual(len(rows), len(links))
        for row, address in zip(rows, order):
            expected = {k: str(v) for k, v in fields(links[address], address, "").items()}
            self.assertEqual(row, expected)
        printed = run(["--links", "--format=jsonl", "--sort=address", path])
        objects = [json.loads(line) for line in printed.stdout.decode().splitlines()]
        order = sorted(links, reverse=True)
        self.assertEqual([o["address"] for o in objects], [address_text(a) for a in order])
        for o, address in zip(objects, order):
            self.assertEqual(o, fields(links[address], address, None))

    def test_pipe_mode_merged(self):
        """--links --merge: one table over every log, each link's domain that of its latest
        session in any of them, its days to the newest record of them all; the logs' names
        in no line. Without --merge, a table per log."""
        a, b, c = self.dir.file("a.vlg"), self.dir.file("b.vlg"), self.dir.file("c.vlg")
        peers_log(a)
        peers_log(b, sessions=300, seed=6)
        with open(c, "wb") as f:  # newer than a and b: the days count to it
            f.write(struct.pack("<IB", pt.START + 400 * 86400, 255))
        links = expected_links([a, b, c])
        order = ordered(links, lambda e: e["sent"] + e["received"], True)
        printed = run(["--links", "--merge", a, b, c])
        self.assertEqual(printed.returncode, 0, printed.stderr)
        self.assertNotIn(b"==>", printed.stdout)
        self.check_text(printed.stdout.decode().splitlines(), links, order)
        printed = run(["--links", "--merge", "--format=jsonl", a, b, c])
        objects = [json.loads(line) for line in printed.stdout.decode().splitlines()]
        self.assertEqual([o["address"] for o in objects], [address_text(x) for x in order])
        for o, address in zip(objects, order):
            self.assertNotIn("log", o)
            self.assertEqual((o["domain"], o["days"]),
                             (links[address]["domain"], links[address]["days"]), address)
        apart = run(["--links", a, b]).stdout.decode()
        self.assertTrue(apart.startswith("==> %s <==\n" % a), apart[:100])
        self.assertIn("\n\n==> %s <==\n" % b, apart)
        # The report merged: one, over all of them.
        report = run(["--report", "--merge", a, b, c])
        self.assertEqual(report.returncode, 0, report.stderr)
        text = report.stdout.decode()
        self.assertEqual(text.count("Report: "), 1)
        self.assertTrue(text.startswith("Report: %s + %s + %s\n" % (a, b, c)), text[:200])
        sessions = sum(e["in"] + e["out"] for e in links.values())
        self.assertIn("\nSessions      %d (" % sessions, text)

    def test_exit_statuses(self):
        path = self.log("a.vlg", 100, seed=2)
        nothing = run(["--links", "--filter=9:9/9", path])
        self.assertEqual(nothing.returncode, 1)
        self.assertEqual(nothing.stdout.decode().split(), ["Address", "Sess", "In", "Out",
                                                           "Time", "Sent", "Received", "CPS",
                                                           "Last", "Days"])
        bad = run(["--links", "--sort=speed", path])
        self.assertEqual((bad.returncode, bad.stderr), (2, b"vlgview: bad sort column: speed\n"))
        bad = run(["--links", "--format=xml", path])
        self.assertEqual((bad.returncode, bad.stderr),
                         (2, b"vlgview: unknown format xml (text, csv, tsv or jsonl)\n"))


if __name__ == "__main__":
    pt.main()
