"""The viewer's commands in a real terminal: details, the filter, a typed search, the file
selection, mouse clicks on the key bar and on the list, a scroll-bar drag, and the end."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import session_pty as pt  # noqa: E402


class Commands(pt.ViewerTest):
    def open(self, records, names=("a.vlg",)):
        paths = []
        for name in names:
            path = self.dir.file(name)
            pt.write_log(path, records)
            paths.append(path)
        t = self.start(paths)
        t.wait_text(24, "F10Exit")
        t.wait_text(0, paths[0])
        return t

    def finish(self, t, key="Esc"):
        t.key(key)
        self.assertExitCode(t, 0)
        self.assertRestored(t)

    def test_details_help_and_any_key_back(self):
        t = self.open([pt.session(i + 1, sent=1000, received=2048, duration=125) for i in range(30)])
        t.key("F3", then=(8, "2:5020/30@fidonet"))
        t.wait_text(11, "Session  time:       00:02:05")
        self.assertIn("Speed        :      24  cps", t.line(18))
        t.key("a")
        t.wait_for(lambda: "Session  time" not in t.line(11), "the details window to close")
        t.key("F1", then=(12, "Все написано в status line! ;)"))
        self.assertIn("Читать умеешь?", t.line(11))
        t.key("Esc")
        t.wait_for(lambda: "status line" not in t.line(12), "the help window to close")
        self.finish(t)

    def test_filter_switch_shows_all_records_and_back(self):
        records = []
        for i in range(10):
            records += [pt.event(1, 30), pt.session(i + 1)]
        t = self.open(records)
        t.key("F2", then=(24, "F2Filter"))
        # The first record behind the session before the highlighted one: its Dial.
        t.wait_for(lambda: pt.highlighted_row(t) == 20 and "Dial" in t.line(20),
                   "the Dial record highlighted")
        t.key("F2", then=(24, "F2ShwAll"))
        t.wait_for(lambda: pt.highlighted_row(t) == 11 and "2:5020/10 " in t.line(11),
                   "the session highlighted again")
        self.finish(t)

    def test_typed_search_moves_the_highlight(self):
        t = self.open([pt.session(i + 1, sent=i) for i in range(100)])
        t.key("Alt-F7", then=(11, "Search bck:"))
        t.send("5020/42")
        t.key("Enter")
        t.wait_for(lambda: pt.highlighted_row(t) is not None
                   and "2:5020/42 " in t.line(pt.highlighted_row(t)), "the found record")
        t.key("Shift-F7", then=(11, "String not found!"))
        t.key("Esc")
        t.wait_for(lambda: "String not found" not in t.line(11), "the message to close")
        self.finish(t)

    def test_a_burst_of_keys_acts_key_by_key(self):
        # Far more than the keyboard buffer holds, in one write: none is lost.
        t = self.open([pt.session(i + 1) for i in range(300)])
        t.key("Ctrl-Home")
        t.wait_for(lambda: pt.highlighted_row(t) == 2 and "2:5020/1 " in t.line(2),
                   "the first record highlighted")
        t.send(pt.KEYS["Down"] * 200)
        t.wait_for(lambda: pt.highlighted_row(t) is not None
                   and "2:5020/201 " in t.line(pt.highlighted_row(t)),
                   "the highlight 200 records further")
        t.wait_quiet()
        self.assertIn("2:5020/201 ", t.line(pt.highlighted_row(t)))
        self.finish(t)

    def test_control_keys_edit_the_search_field(self):
        # The bytes a terminal sends for Ctrl+W, Ctrl+U and Ctrl+A: they edit, never type.
        t = self.open([pt.session(i + 1, sent=i) for i in range(100)])
        t.send(b"?")
        t.wait_text(11, "Search bck:")
        t.send(b"zzz qq")
        t.wait_text(11, "zzz qq")
        t.send(b"\x17")
        t.wait_for(lambda: "qq" not in t.line(11), "Ctrl+W to delete the word")
        self.assertIn("Search bck: zzz ", t.line(11))
        t.send(b"\x15\x01\x02")
        t.wait_for(lambda: "zzz" not in t.line(11), "Ctrl+U to empty the field")
        t.send(b"5020/42")
        t.key("Enter")
        t.wait_for(lambda: pt.highlighted_row(t) is not None
                   and "2:5020/42 " in t.line(pt.highlighted_row(t)), "the found record")
        self.finish(t)

    def test_file_selection(self):
        t = self.open([pt.session(i + 1) for i in range(5)], names=("one.vlg", "two.vlg"))
        t.key("Alt-F3", then=(4, "╡Select file╞"))
        self.assertIn("one.vlg", t.line(5))
        self.assertIn("two.vlg", t.line(6))
        t.key("Down")
        t.key("Enter")
        t.wait_text(0, self.dir.file("two.vlg"))
        self.finish(t)

    def test_mouse_clicks_on_the_key_bar_and_on_list_lines(self):
        t = self.open([pt.session(i + 1) for i in range(30)])
        t.click(24, 19)  # on "Info", the label of F3
        t.wait_text(8, "2:5020/30@fidonet")
        t.click(5, 20)  # any key closes the window, a click too
        t.wait_for(lambda: "@fidonet" not in t.line(8), "the details window to close")
        t.click(5, 20)
        t.wait_for(lambda: pt.highlighted_row(t) == 5, "the highlight on row 5")
        t.click(5, 20)  # on the highlighted line: its details
        t.wait_text(8, "2:5020/13@fidonet")
        t.key("Esc")
        t.wait_for(lambda: "@fidonet" not in t.line(8), "the details window to close")
        t.click(24, 77)  # "Exit"
        self.assertExitCode(t, 0)
        self.assertRestored(t)

    def test_right_button_is_esc(self):
        t = self.open([pt.session(1)])
        t.click(10, 10, button=2)
        self.assertExitCode(t, 0)
        self.assertRestored(t)

    def test_scroll_bar_drag_to_the_top(self):
        t = self.open([pt.session(i + 1) for i in range(3000)])
        thumb = [r for r in range(3, 22) if t.line(r)[79] == "▓"]
        self.assertTrue(thumb, t.dump())
        row = thumb[-1]
        # A hand on the mouse: the press, then the moves, one at a time.
        t.send(pt.sgr_press(row, 79))
        t.pause(0.2)
        for r in range(row - 1, 1, -1):
            t.send(pt.sgr_drag(r, 79))
            t.pause(0.05)
        t.send(pt.sgr_release(2, 79))
        t.wait_text(2, "2:5020/1 ")
        self.assertIn("▓", t.line(3))
        t.key("Ctrl-End")
        t.wait_text(22, "2:5020/3000 ")
        self.finish(t, "F10")


if __name__ == "__main__":
    pt.main()
