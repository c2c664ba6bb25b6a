"""A terminal that changes: SIGWINCH with new sizes, alone, under an open window and in a
storm; quick clicks sent in one write (press and release together), with and without
modifiers; and the wheel."""

import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import session_pty as pt  # noqa: E402


def laid_out(t):
    """The layout of the terminal's present size is complete: title, frame, key bar."""
    rows, columns = t.rows, t.columns
    top, bottom, bar = t.line(1), t.line(rows - 2), t.line(rows - 1)
    return (top.startswith("╔") and top.endswith("╗") and bottom.startswith("╚")
            and bottom.endswith("╝") and bar.startswith("F1Help")
            and all(t.line(r).startswith("║") for r in range(2, rows - 2))
            and t.attr(0, columns - 1).reverse is False and "Wait..." not in t.line(11))


def first_node(t):
    """The node of the record on the list's first line."""
    line = t.line(2)
    at = line.find("2:5020/")
    return int(line[at + 7:].split()[0]) if at >= 0 else None


def highlighted(t):
    """The list row drawn in the highlight's colours, on a screen of any size."""
    rows = range(2, t.rows - 2)
    backgrounds = [t.attr(r, 5).bg for r in rows]
    common = max(set(backgrounds), key=backgrounds.count)
    marked = [r for r, bg in zip(rows, backgrounds) if bg != common]
    return marked[0] if len(marked) == 1 else None


class Fifty(pt.ViewerTest):
    """Logs of 50 sessions, nodes 1 to 50, on 80 x 25."""

    def open(self, names=("a.vlg",)):
        paths = []
        for name in names:
            path = self.dir.file(name)
            pt.write_log(path, [pt.session(i + 1) for i in range(50)])
            paths.append(path)
        t = self.start(paths)
        t.wait_text(24, "F10Exit")
        return t

    def finish(self, t):
        t.key("Esc")
        self.assertExitCode(t, 0)
        self.assertRestored(t)


class Resize(Fifty):

    def test_each_new_size_is_laid_out(self):
        t = self.open()
        for rows, columns in ((20, 60), (30, 100), (6, 20), (60, 200), (25, 80)):
            t.resize(rows, columns)
            t.wait_for(lambda: rows < 8 or laid_out(t), "the layout of %dx%d" % (rows, columns))
            t.wait_text(rows - 1, "F1")
            if columns >= 80:
                t.wait_text(rows - 1, "F10Exit")
                self.assertIn(" Date ", t.line(1))
            if rows >= 8:  # the newest record: on the last line, or after all 50
                self.assertEqual(highlighted(t), min(rows - 3, 2 + 49))
        self.assertEqual(pt.list_problems(t), [])
        t.key("Up")
        t.wait_for(lambda: highlighted(t) == 21, "Up moving the highlight into sight")
        self.finish(t)

    def test_window_stays_open_and_closes_onto_the_new_layout(self):
        t = self.open()
        t.key("F3", then=(9, "Session  type:"))
        t.resize(20, 60)
        t.wait_text(19, "F1Help")
        # Moved with the screen's centre: 10 columns left, 2 rows up.
        t.wait_for(lambda: "Session  type:" in t.line(7) and t.line(5)[8] == "╔",
                   "the details window drawn again")
        t.key("a")  # any key closes it
        t.wait_for(lambda: laid_out(t) and "Session" not in t.line(7), "the list beneath")
        self.finish(t)

    def test_storm_of_resizes_ends_on_the_last_size(self):
        t = self.open()
        t.key("F1", then=(12, "status line"))
        for i in range(40):
            t.resize(10 + (i * 7) % 40, 30 + (i * 13) % 150)
        t.resize(25, 80)
        t.wait_quiet(0.5)
        self.assertIn("status line", t.line(12))
        t.key("Esc")
        t.wait_for(lambda: laid_out(t) and "status line" not in t.line(12), "the help closed")
        t.wait_quiet(0.3)
        self.assertEqual(pt.list_problems(t), [])
        self.assertEqual(t.line(24).rstrip(), "F1Help  F2ShwAllF3Info  F4      F5      F6Next  "
                                              "F7SchFwdF8      F9ReLoadF10Exit")
        self.finish(t)


class Taps(Fifty):
    """The scroll bar stands in column 79, rows 2 to 22; the thumb, for the first line at
    the top, on rows 3 to 10."""

    def open(self, names=("a.vlg",)):
        t = super().open(names)
        t.key("Ctrl-Home")
        for _ in range(3):
            t.key("Down")
        t.wait_for(lambda: highlighted(t) == 5, "the highlight on record 4")
        return t

    def test_tap_in_one_write_acts_once(self):
        t = self.open()
        t.send(b"\x1b[<0;80;23M\x1b[<0;80;23m")  # the down arrow
        t.wait_for(lambda: highlighted(t) == 6, "one line down")
        t.pause(1.0)
        self.assertEqual((highlighted(t), first_node(t)), (6, 1))
        t.send(pt.sgr_tap(15, 79))  # the track below the thumb: one page
        t.wait_for(lambda: highlighted(t) == 22, "the window's last line")
        t.pause(1.0)
        self.assertEqual((highlighted(t), first_node(t)), (22, 1))
        t.key("Down", then=(22, "2:5020/22 "))  # the keys still act at once
        self.finish(t)

    def test_quick_click_keeps_its_modifiers(self):
        t = self.open(names=("a.vlg", "b.vlg"))
        t.send(pt.sgr_tap(22, 79, 4))  # Shift on the down arrow scrolls the window
        t.wait_for(lambda: first_node(t) == 2, "the window scrolled")
        self.assertEqual(highlighted(t), 5)
        t.send(pt.sgr_tap(24, 17, 8))  # Alt on the F3 label: Alt-F3
        t.wait_text(4, "Select file")
        t.key("Esc")
        t.wait_for(lambda: "Select file" not in t.line(4), "the file list closed")
        self.finish(t)

    def test_wheel_scrolls_the_list_under_the_pointer(self):
        t = self.open()
        t.send(pt.sgr_wheel(10, 40))
        t.wait_for(lambda: first_node(t) == 4, "three lines down")
        self.assertEqual(highlighted(t), 5)
        t.send(pt.sgr_wheel(10, 40, down=False) * 2)
        t.wait_for(lambda: first_node(t) == 1, "back at the top")
        t.send(pt.sgr_wheel(0, 40) + pt.sgr_wheel(24, 40))  # title line, key bar: nothing
        t.key("F3", then=(9, "Session  type:"))
        t.send(pt.sgr_wheel(9, 30))  # over the window: no key to it
        t.pause(0.5)
        self.assertIn("Session  type:", t.line(9))
        t.key("Esc")
        t.wait_for(lambda: "Session" not in t.line(9), "the details closed")
        self.assertEqual(first_node(t), 1)
        self.finish(t)


if __name__ == "__main__":
    pt.main()
