"""The data formats of the built program in pipe mode, read back with Python's csv and json
modules and compared field by field with the records decoded here from the format: times
across the changes of daylight saving time, unknown durations, 17-byte and code page 866
domains, 64-bit sums, the version record and every other type; with the filter options and
with several logs."""

import csv
import datetime
import gzip
import io
import json
import os
import struct
import subprocess
import sys
from zoneinfo import ZoneInfo

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import session_pty as pt  # noqa: E402

ZONE = "Europe/Berlin"
ENV = dict(os.environ, LANG="C.UTF-8", LC_ALL="C.UTF-8", TZ=ZONE)

FIELDS = ["log", "time", "epoch", "type", "type_code", "address", "zone", "net", "node",
          "point", "domain", "handshake", "protocol", "protocol_option", "duration",
          "netmail_sent", "netmail_received", "echomail_sent", "echomail_received",
          "files_sent", "files_received", "sent", "received", "cps", "version"]
TYPES = {0: "Answ", 1: "Dial", 2: "Term", 3: "BBS", 4: "Ext", 5: "In", 6: "Out", 7: "Empt",
         254: "Ver", 255: "Err"}
HANDSHAKES = ["FTS-1", "WaZoo", "EMSI"]
PROTOCOLS = ["Zmodem", "ZedZap", "DirZap", "Hydra"]
UNKNOWN = 360000


def decode(path, name):
    """Every record of the log at path as the fields' values (None where there is none)."""
    records = []
    for when, type_, body in pt.log_records(path):
        r = dict.fromkeys(FIELDS)
        local = datetime.datetime.fromtimestamp(when, ZoneInfo(ZONE))
        r.update(log=name, time=local.isoformat(), epoch=when, type=TYPES.get(type_, "Unkn"),
                 type_code=type_)
        if type_ <= 4:
            duration = struct.unpack("<I", body)[0]
            r["duration"] = duration if duration < UNKNOWN else None
        elif type_ == 254:
            r["version"] = body[0]
        elif type_ in (5, 6):
            zone, net, node, point, hs, proto, option, duration = struct.unpack_from(
                "<HHHHBBBI", body)
            counts = struct.unpack_from("<6I", body, 15)
            domain = body[39:56].split(b"\0")[0].decode("cp866")
            sent, received = sum(counts[0::2]), sum(counts[1::2])
            known = duration < UNKNOWN
            divisor = max(duration, 1)
            r.update(address="%d:%d/%d" % (zone, net, node) + (".%d" % point if point else ""),
                     zone=zone, net=net, node=node, point=point, domain=domain,
                     handshake=HANDSHAKES[hs] if hs < 3 else "Unknwn",
                     protocol=PROTOCOLS[proto] if proto < 4 else "Unknwn",
                     protocol_option=option, duration=duration if known else None,
                     netmail_sent=counts[0], netmail_received=counts[1],
                     echomail_sent=counts[2], echomail_received=counts[3],
                     files_sent=counts[4], files_received=counts[5], sent=sent,
                     received=received,
                     cps=(sent + received + divisor // 2) // divisor if known else None)
        records.append(r)
    return records


def session(when, type_=6, address=(2, 5020, 1, 0), hs=2, proto=3, option=0, duration=60,
            counts=(0,) * 6, domain=b"fidonet"):
    return struct.pack("<IBHHHHBBBI6I17s", when, type_, *address, hs, proto, option, duration,
                       *counts, domain)


def other(when, type_, value=None):
    body = b"" if value is None else struct.pack("<I" if type_ <= 4 else "<B", value)
    return struct.pack("<IB", when, type_) + body


SPRING = 1774746000  # 2026-03-29 01:00 UTC: Berlin goes from +01:00 to +02:00
AUTUMN = 1792890000  # 2026-10-25 01:00 UTC: back from +02:00 to +01:00

EDGES = b"".join([
    session(SPRING - 1, domain=b"\x8f\xe0\xa8\xa2\xa5\xe2"),  # Привет
    session(SPRING, 5, (65535, 65535, 65535, 65535), 7, 200, 255, UNKNOWN,
            (0xFFFFFFFF,) * 6, b"fidonet-region.eu"),  # 17 bytes, no terminator
    other(SPRING + 1, 0, 3599), other(SPRING + 2, 1, UNKNOWN), other(SPRING + 3, 2, 0),
    other(SPRING + 4, 3, 0xFFFFFFFF), other(SPRING + 5, 4, 1),
    other(AUTUMN - 1, 254, 7), other(AUTUMN, 7), other(AUTUMN + 1, 100), other(AUTUMN + 2, 255),
    session(AUTUMN + 3600, 5, (1, 2, 3, 4), 0, 1, 3, UNKNOWN - 1, (3, 5, 7, 11, 13, 17),
            b'a,"b";\\c\x80\xe0\xef'),  # the bytes the formats quote, and Cyrillic
    session(AUTUMN + 7200, 6, (2, 5020, 7, 0), 1, 2, 9, 0, (1, 0, 0, 0, 0, 2), b""),
    b"\x00\x01\x02",  # a record cut short at the end
])


def text_of(value):
    """A value as CSV and TSV write it: empty for none."""
    return "" if value is None else str(value)


class Formats(pt.ViewerTest):
    def run_pipe(self, args):
        r = subprocess.run([pt.VLGVIEW] + args, capture_output=True, env=ENV, timeout=60)
        self.assertEqual(r.stderr, b"")
        return r

    def parsed(self, fmt, args):
        r = self.run_pipe(["--format=" + fmt] + args)
        self.assertEqual(r.returncode, 0)
        text = r.stdout.decode("utf-8")  # UTF-8 whatever the locale
        if fmt == "jsonl":
            return [json.loads(line) for line in text.splitlines()]
        if fmt == "csv":
            rows = list(csv.reader(io.StringIO(text, newline="")))
        else:
            rows = [line.split("\t") for line in text.split("\n")[:-1]]
        self.assertEqual(rows[0], FIELDS)
        return [dict(zip(FIELDS, row)) for row in rows[1:]]

    def check(self, args, expected):
        for fmt in ("csv", "tsv", "jsonl"):
            got = self.parsed(fmt, args)
            self.assertEqual(len(got), len(expected), fmt)
            for i, (g, e) in enumerate(zip(got, expected)):
                want = e if fmt == "jsonl" else {k: text_of(v) for k, v in e.items()}
                self.assertEqual(g, want, "%s record %d" % (fmt, i))

    def test_every_field_of_the_edge_cases(self):
        path = self.dir.file("edges.vlg")
        with open(path, "wb") as f:
            f.write(EDGES)
        records = decode(path, path)
        self.assertEqual(len(records), 13)
        self.assertEqual(records[0]["time"], "2026-03-29T01:59:59+01:00")
        self.assertEqual(records[1]["time"], "2026-03-29T03:00:00+02:00")
        self.assertEqual(records[7]["time"], "2026-10-25T02:59:59+02:00")
        self.assertEqual(records[8]["time"], "2026-10-25T02:00:00+01:00")
        self.check(["--all", path], records)
        self.check([path], [r for r in records if r["type_code"] in (5, 6)])

    def test_a_sample_log_filtered_and_with_another(self):
        big = self.log("big.vlg", 3000, seed=5)
        small = self.log("small.vlg", 40, seed=6)
        records = decode(big, big)
        self.check(["--all", "--node=2:*", big],
                   [r for r in records if r["type_code"] in (5, 6) and r["zone"] == 2])
        # Several logs: one after another, each record naming its log; one header.
        self.check(["--all", small, big], decode(small, small) + records)

    def test_merged_and_packed_logs(self):
        one = self.log("one.vlg", 300, seed=8)
        two = self.log("two.vlg", 300, seed=9)
        both = decode(one, one) + decode(two, two)
        # One list in time order, the same second in the logs' order; each names its log.
        both.sort(key=lambda r: r["epoch"])
        self.check(["--all", "--merge", one, two], both)
        packed = self.dir.file("one.vlg.gz")
        with open(one, "rb") as f, open(packed, "wb") as g:
            g.write(gzip.compress(f.read()))
        self.check(["--all", packed], decode(one, packed))

    def test_text_is_the_list_as_before(self):
        path = self.log("a.vlg", 500, seed=2)
        default = self.run_pipe([path]).stdout
        self.assertEqual(self.run_pipe(["--format=text", path]).stdout, default)
        self.assertEqual(len(default.splitlines()),
                         sum(1 for r in decode(path, path) if r["type_code"] in (5, 6)))


if __name__ == "__main__":
    pt.main()
