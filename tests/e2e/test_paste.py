"""A paste, as a terminal sends it (bracketed): into the search prompt it fills the field
and the rest is dropped at once, so the keys typed after it act at once; in the main list
the whole paste is dropped, so a pasted q or f never acts as a key."""

import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import session_pty as pt  # noqa: E402

START = b"\x1b[200~"
END = b"\x1b[201~"


class Paste(pt.ViewerTest):
    def test_a_megabyte_into_the_prompt(self):
        path = self.dir.file("a.vlg")
        pt.write_log(path, [pt.session(i + 1) for i in range(30)])
        t = self.start([path])
        t.wait_text(24, "F10Exit")
        t.key("F7")
        t.wait_text(11, "Search fwd")
        text = (b"abcdefghij" * 100000)[:1 << 20]
        begin = time.monotonic()
        t.send(START + text + END)
        t.wait_for(lambda: "abcdefghij" * 5 in t.line(11), "the field filled")
        t.key("Esc")
        t.wait_for(lambda: "Search fwd" not in t.line(11), "the prompt closed by Esc")
        # Reported, not asserted: the old viewer took minutes here.
        print("\n1 MB pasted, the prompt filled and closed in %.2f s"
              % (time.monotonic() - begin), file=sys.stderr)
        t.key("F10")
        self.assertExitCode(t, 0)

    def test_pasted_keys_do_nothing_in_the_list(self):
        path = self.dir.file("a.vlg")
        pt.write_log(path, [pt.session(i + 1) for i in range(30)])
        t = self.start([path])
        t.wait_text(24, "F10Exit")
        t.send(START + b"fsqQ" + END)
        t.key("Up")  # typed after the paste: it acts
        t.wait_for(lambda: pt.highlighted_row(t) == 21, "the highlight one line up")
        self.assertNotIn("(following)", t.line(0))
        self.assertIsNone(t.status)
        t.key("F10")
        self.assertExitCode(t, 0)


if __name__ == "__main__":
    pt.main()
