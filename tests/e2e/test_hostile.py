"""File names and log domains made of control bytes, terminal commands and broken UTF-8
reach the terminal only as glyphs: a name as the locale decodes it, a domain as its code
page 866 bytes. Every byte the viewer sends is checked: each Esc begins a sequence the
program means to send, and no other control character, C0 or C1, is ever among them."""

import codecs
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import session_pty as pt  # noqa: E402

# The PC glyphs of the control bytes, as the program shows bytes 0x00-0x1F and 0x7F.
PC_GLYPHS = " ☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼"


def glyphs(data):
    """What a screen cell shows for each byte of code page 866 text."""
    out = []
    for b in data:
        if b < 0x20:
            out.append(PC_GLYPHS[b])
        elif b == 0x7F:
            out.append("⌂")
        else:
            out.append(bytes([b]).decode("cp866"))
    return "".join(out)


def shown_name(name):
    """What the screen shows of a file name in a UTF-8 locale: each character as its code
    page 866 glyph, '?' for a control character, for one code page 866 lacks, and for each
    byte of a broken sequence."""
    out = []
    for c in name.decode("utf-8", "per_byte_question_mark"):
        if ord(c) < 0x20 or 0x7F <= ord(c) < 0xA0:
            out.append("?")
        elif c in PC_GLYPHS[1:] or c == "⌂":
            out.append(c)
        else:
            try:
                c.encode("cp866")
                out.append(c)
            except UnicodeEncodeError:
                out.append("?")
    return "".join(out)


codecs.register_error("per_byte_question_mark", lambda e: ("?" * (e.end - e.start), e.end))


# What the viewer may send: cursor moves, colours, clearing, the modes it sets and resets,
# the cursor style, the keyboard protocol, and its start-up queries. No OSC at all.
MODES = rb"(1049|7|25|2026|1000|1002|1003|1006|2004|1004)"
ALLOWED = re.compile(rb"\x1b(\[[0-9]*(;[0-9]+)?H|\[[0-9]*C|\[[0-9;]*m|\[2J|\[\?" + MODES + rb"[hl]"
                     rb"|\[[0-9]* q|\[>[0-9]+u|\[<u|\[\?u|\[c|P\$q q\x1b\\)")
C1 = re.compile("[\u0080-\u009f]")


def stray_controls(raw):
    """Everything in the output that is not plain text or an allowed sequence. Lines on
    standard output, before the screen is taken, end in CR LF."""
    screen = raw.find(b"\x1b[?1049h")
    problems = []
    text = bytearray()
    i = 0
    while i < len(raw):
        b = raw[i]
        if b == 0x1B:
            m = ALLOWED.match(raw, i)
            if not m:
                problems.append("sequence %r at %d" % (raw[i:i + 12], i))
                i += 1
                continue
            i = m.end()
        elif b in b"\r\n" and i < screen:
            i += 1
        elif b < 0x20 or b == 0x7F:
            problems.append("control byte 0x%02X at %d" % (b, i))
            i += 1
        else:
            text.append(b)
            i += 1
    try:
        decoded = text.decode("utf-8")
    except UnicodeDecodeError as e:
        problems.append("not UTF-8: %s" % e)
        decoded = text.decode("utf-8", "replace")
    for m in C1.finditer(decoded):
        problems.append("C1 control U+%04X" % ord(m.group()))
    return problems


# Names: terminal commands (title, clear, leave the alternate screen, mouse on), an 8-bit
# CSI, DEL, Backspace, CR and LF, and bytes that are no UTF-8.
NAMES = [b"\x01\x1b]0;pwned\x07\x1b[2J\x1b[?1049l\x9b31m\x7f.vlg",
         b"\xff\xfe\xc3(\xe2\x82\x1b[?1000h\x08\r\n\xc2\x9b.vlg"]
DOMAINS = [b"\x1b]0;pwned\x07\x9b1J", b"\x1b[2J\x1b[?25l\r\n\x08\x7f",
           b"\xc2\x9b\xff\xfe\xc3(x\x1bc", b"\x1bP$q q\x1b\\\x1b[6n\x05"]


class Hostile(pt.ViewerTest):
    def test_names_and_domains_show_as_glyphs(self):
        folder = os.fsencode(self.dir.path)
        for k, name in enumerate(NAMES):
            records = [pt.session(i + 1, domain=DOMAINS[i % len(DOMAINS)]) for i in range(20)]
            with open(os.path.join(folder, name), "wb") as f:
                f.write(pt.log_bytes(records))
        missing = b"\x1b]0;gone\x07\x1b[2J\xc2\x9b\x9b\x7f-missing.vlg"
        before = {n: pt.fingerprint(os.path.join(folder, n)) for n in NAMES}
        t = self.start([missing] + NAMES, cwd=self.dir.path)
        t.wait_text(24, "F10Exit")
        t.wait_text(0, shown_name(NAMES[0]))
        self.assertEqual(pt.list_problems(t), [])

        # The last record's domain, and one record up, the one before it.
        for up, record in ((0, 19), (1, 18)):
            if up:
                t.key("Up")
            t.key("F3")
            address = "2:5020/%d@%s" % (record + 1, glyphs(DOMAINS[record % len(DOMAINS)]))
            t.wait_text(8, address)
            t.key("Esc")
            t.wait_for(lambda: "@" not in t.line(8), "the details window to close")

        t.key("Alt-F3", then=(4, "╡Select file╞"))
        self.assertIn(shown_name(NAMES[0]), t.line(5))
        self.assertIn(shown_name(NAMES[1]), t.line(6))
        t.key("Down")
        t.key("Enter")
        t.wait_text(0, shown_name(NAMES[1]))
        t.key("F3")
        t.wait_text(8, "2:5020/20@" + glyphs(DOMAINS[19 % len(DOMAINS)]))
        t.key("Esc")
        t.wait_for(lambda: "@" not in t.line(8), "the details window to close")
        t.key("Esc")
        self.assertExitCode(t, 0)
        self.assertRestored(t)

        self.assertIn(b"Can't find ?]0;gone??[2J???-missing.vlg!\r\n", t.raw)
        self.assertEqual(stray_controls(bytes(t.raw)), [])
        self.assertEqual(t.screen.title, "")
        self.assertEqual({n: pt.fingerprint(os.path.join(folder, n)) for n in NAMES}, before)

    def test_the_checker_sees_what_it_must(self):
        """The scan itself: a stray sequence, a control byte or a C1 character is found."""
        for bad in (b"\x1b]0;x\x07", b"\x1b[6n", b"\x1b[?1049;1h", b"a\rb", b"\x7f", b"\xc2\x9b",
                    b"\x9b", b"\x1bc"):
            with self.subTest(bad=bad):
                self.assertNotEqual(stray_controls(b"\x1b[H\xe2\x95\x90" + bad), [])
        self.assertEqual(stray_controls(b"\x1b[?2026h\x1b[12;5H\x1b[0;97;44m\xe2\x86\x90x\x1b[3C"
                                        b"\x1b[2 q\x1b[>31u\x1b[<u\x1b[?2026l"), [])


if __name__ == "__main__":
    pt.main()
