// The viewer on a screen that changes: a new size with and without pop-ups open, storms of
// resizes, screens from 1 x 1 up, and the mouse of a terminal: taps on the scroll bar
// reported in one read, and the wheel.
#include <functional>
#include <string>
#include <vector>

#include "screen/box.h"
#include "screen/screen.h"
#include "test_session_support.h"
#include "widgets/popup.h"

using namespace scenario;

namespace {

// The key bar's labels without Shift, Ctrl or Alt, sessions only.
const char* const PLAIN_LABELS[10] = {"Help", "ShwAll", "Info", "",       "",
                                      "Next", "SchFwd", "",     "ReLoad", "Exit"};

class Resize : public Viewer {
  protected:
    // A screen of rows x columns and three logs of 50 sessions on it; log outlives the run.
    void openThreeLogs(int rows, int columns, Log& log) {
        startScreen(rows, columns);
        log.nodes(50);
        addFile("a.vlg", &log);
        addFile("b.vlg", &log);
        addFile("c.vlg", &log);
    }
};

int topIndex() {
    return shownSlot().topIndex;
}

// The key bar of a screen of rows x columns shows whole key names and whole labels only:
// a name or label that doesn't fit its slot is left out, blank.
void expectWholeKeyBar(int rows, int columns) {
    std::string bar = rowText(rows - 1);
    int w = columns / 10;
    for (int slot = 0; slot < 10 && w > 0; ++slot) {
        SCOPED_TRACE(testing::Message() << "F" << slot + 1 << " on " << columns << " columns");
        int start = slot * w;
        int end = slot == 9 ? columns : start + w;
        std::string name = "F" + std::to_string(slot + 1);
        std::string cells = bar.substr(start, end - start);
        if (static_cast<int>(name.size()) > end - start) {
            EXPECT_EQ(cells, std::string(cells.size(), ' '));
            continue;
        }
        EXPECT_EQ(cells.substr(0, name.size()), name);
        std::string field = cells.substr(name.size());
        std::string label = PLAIN_LABELS[slot];
        bool fits = label.size() <= field.size();
        EXPECT_EQ(field,
                  (fits ? label : "") + std::string(field.size() - (fits ? label.size() : 0), ' '));
    }
}

// The frame of the main list and the rows around it on a screen of at least 5 x 80.
void expectLayout(int rows, int columns) {
    SCOPED_TRACE(testing::Message() << rows << " x " << columns);
    for (int c = 0; c < columns; ++c) ASSERT_EQ(attrAt(0, c), 0x70) << c;
    EXPECT_EQ(charAt(1, 0), 0xC9);
    EXPECT_EQ(charAt(1, columns - 1), 0xBB);
    EXPECT_EQ(textAt(1, 2, columns - 4), headerLineOf(columns));
    for (int r = 2; r < rows - 2; ++r) {
        ASSERT_EQ(charAt(r, 0), 0xBA) << r;
        ASSERT_EQ(charAt(r, columns - 2) == 0xBA, false) << r;  // a line runs to column c - 2
    }
    EXPECT_EQ(charAt(rows - 2, 0), 0xC8);
    EXPECT_EQ(charAt(rows - 2, columns - 1), 0xBC);
    expectWholeKeyBar(rows, columns);
}

TEST_F(Resize, MainListIsLaidOutAnewAndKeepsTheHighlight) {
    Log log;
    log.nodes(50);
    addFile("a.vlg", &log);
    keys({KEY_UP, KEY_UP, KEY_UP});  // 46 on line 17 of 21, top 29
    resize(20, 60);
    check([] {
        EXPECT_EQ(viewerState().screenRows, 20);
        for (int c = 0; c < 60; ++c) ASSERT_EQ(attrAt(0, c), 0x70) << c;
        EXPECT_EQ(textAt(1, 2, 56), HEADER_76.substr(0, 56));
        EXPECT_EQ(charAt(1, 59), 0xBB);
        EXPECT_EQ(charAt(18, 0), 0xC8);
        EXPECT_EQ(charAt(18, 59), 0xBC);
        EXPECT_EQ(charAt(2, 59), 0x18);  // the bar for 16 lines
        EXPECT_EQ(charAt(17, 59), 0x19);
        expectWholeKeyBar(20, 60);
        EXPECT_EQ(textAt(19, 0, 6), "F1Help");
        // The window of 16 lines can't keep line 17: the highlight stands on the last.
        EXPECT_EQ(highlighted(), 46);
        EXPECT_EQ(topIndex(), 31);
        EXPECT_EQ(attrAt(17, 1), 0x70);
        EXPECT_NE(textAt(17, 1, 58).find("2:5020/47 "), std::string::npos);
    });
    key(KEY_UP);  // the highlight moves where it can be seen
    check([] {
        EXPECT_EQ(highlighted(), 45);
        EXPECT_EQ(attrAt(16, 1), 0x70);
        EXPECT_EQ(attrAt(17, 1), 0x1B);
    });
    resize(30, 100);
    check([] {
        expectLayout(30, 100);
        // Line 14 stays where the window allows: 26 lines from 31 would pass the end.
        EXPECT_EQ(highlighted(), 45);
        EXPECT_EQ(topIndex(), 24);
        EXPECT_EQ(attrAt(2 + 21, 1), 0x70);
        EXPECT_EQ(rowText(29).substr(0, 30), "F1Help    F2ShwAll  F3Info    ");
        EXPECT_EQ(rowText(29).substr(90), "F10Exit   ");
    });
    resize(25, 80);
    check([] {
        expectLayout(25, 80);
        EXPECT_EQ(topIndex(), 25);  // line 21 is past a window of 21 lines
        EXPECT_EQ(attrAt(2 + 20, 1), 0x70);
    });
    resize(200, 500);  // wider than a byte counts: every column is the viewer's
    check([] {
        expectLayout(200, 500);
        EXPECT_EQ(topIndex(), 0);
        EXPECT_EQ(attrAt(2 + 45, 1), 0x70);
        EXPECT_EQ(attrAt(2 + 45, 498), 0x70);
        EXPECT_EQ(charAt(2 + 45, 499), 0xBA);  // the list shows no bar: it fits
    });
    key(KEY_ESC);
    EXPECT_EQ(run(), 0);
}

// ---- pop-ups open during a resize -------------------------------------------------------

struct PopupCase {
    const char* name;
    std::function<void()> open;   // the keys that open it
    std::function<void()> shown;  // checks it on the 60 x 20 screen
    std::function<void()> close;  // the keys that close it, leaving the list
};

std::vector<PopupCase> popups() {
    return {
        // 60 x 20 moves every window 10 columns left and 2 rows up, and in from the edges.
        {"details", [] { key(KEY_F3); },
         [] {
             EXPECT_EQ(charAt(5, 8), 0xC9);
             EXPECT_EQ(charAt(5, 51), 0xBB);  // whole: there is room for it
             EXPECT_EQ(textAt(7, 16, 30), "Session  type:       EMSI     ");
             EXPECT_EQ(attrAt(7, 16), 0x31);
             EXPECT_EQ(charAt(17, 8), 0xC8);
         },
         [] { key(0x1E61); }},
        {"help", [] { key(KEY_F1); },
         [] {
             EXPECT_EQ(charAt(8, 10), 0xC9);
             EXPECT_EQ(textAt(10, 11, 8), "     \x82\xE1\xA5");
             EXPECT_EQ(charAt(11, 49), 0xBC);
         },
         [] { key(KEY_ESC); }},
        {"message box", [] { key(KEY_SHIFT_F7); },
         [] {
             EXPECT_EQ(textAt(9, 11, 20), " Nothing to search! ");
             EXPECT_EQ(attrAt(9, 11), 0x4E);
         },
         [] { key(KEY_F9); }},
        {"search prompt",
         [] {
             key(KEY_F7);
             type("abc");
         },
         [] {
             // Wider than the screen: from its left edge, cut at the right.
             EXPECT_EQ(textAt(9, 1, 12), " Search fwd:");
             EXPECT_EQ(textAt(9, 14, 4), "abc ");
             EXPECT_EQ(attrAt(9, 14), 0x07);
             EXPECT_EQ(attrAt(9, 58), 0x07);  // the field is cut inside the box
             EXPECT_EQ(charAt(9, 59), 0xBA);
             EXPECT_EQ(charAt(10, 0), 0xC8);  // nothing of it ran on into the next row
             int row = 0, column = 0;
             platform::videoGetCursorPos(row, column);
             EXPECT_EQ(row, 9);
             EXPECT_EQ(column, 17);
         },
         [] {
             type("d");
             check([] { EXPECT_EQ(textAt(9, 14, 5), "abcd "); });
             key(KEY_ESC);
         }},
        {"file list", [] { key(KEY_ALT_F3); },
         [] {
             EXPECT_EQ(charAt(2, 10), 0xC9);
             EXPECT_EQ(charAt(2, 51), 0xBB);
             EXPECT_EQ(textAt(2, 24, 13), "\xB5Select file\xC6");
             EXPECT_EQ(textAt(3, 11, 5), "a.vlg");
             EXPECT_EQ(attrAt(3, 11), 0x70);
             EXPECT_EQ(charAt(5, 10), 0xBA);
             EXPECT_EQ(charAt(6, 10), 0xC8);
         },
         [] { key(KEY_ESC); }},
    };
}

// Open at 80 x 25, resized to 60 x 20 while open: the pop-up stands again at its place over
// the new layout and keeps what it holds; once closed, the screen is the list laid out at
// 60 x 20, exactly as a resize without a pop-up leaves it.
TEST_F(Resize, PopUpStaysOpenAndClosesOntoTheNewLayout) {
    for (const PopupCase& p : popups()) {
        SCOPED_TRACE(p.name);
        Log log;
        openThreeLogs(25, 80, log);
        Cells laidOut;
        resize(20, 60);
        check([&] { laidOut = screenCells(20, 60); });
        resize(25, 80);
        p.open();
        resize(20, 60);
        check([&] {
            p.shown();
            EXPECT_GE(openRegionCount(), 2);
        });
        p.close();
        check([&] {
            EXPECT_TRUE(screenCells(20, 60) == laidOut);
            EXPECT_EQ(openRegionCount(), 1);
            EXPECT_EQ(viewerState().currentFile, 0);
        });
        key(KEY_ESC);
        EXPECT_EQ(run(), 0);
    }
}

// A search reads the keys pending as it goes, and any key stops it; a resize is no key:
// the " Searching... " box is drawn again at the new size and the search goes on to its
// end, then closes onto the new layout.
TEST_F(Resize, SearchGoesOnThroughAResize) {
    Log log;
    log.nodes(50);
    addFile("a.vlg", &log);
    Cells laidOut;
    resize(20, 60);
    check([&] { laidOut = screenCells(20, 60); });
    resize(25, 80);
    key(KEY_ALT_F7);
    type("zzz");
    key(KEY_ENTER);
    pendingResize(20, 60);
    check([] {
        EXPECT_EQ(textAt(9, 21, 19), " String not found! ");
        EXPECT_EQ(textAt(19, 0, 6), "F1Help");
    });
    key(KEY_ESC);
    check([&] { EXPECT_TRUE(screenCells(20, 60) == laidOut); });
    key(KEY_ESC);
    EXPECT_EQ(run(), 0);
}

// Forty sizes before the viewer sees the first: the screen ends as the last size lays it
// out, with and without a pop-up open.
TEST_F(Resize, StormEndsOnTheLastSize) {
    std::vector<Size> storm;
    for (int i = 0; i < 40; ++i) storm.push_back({10 + (i * 7) % 40, 30 + (i * 13) % 150});
    storm.push_back({25, 80});
    for (bool withDetails : {false, true}) {
        SCOPED_TRACE(withDetails ? "details open" : "list only");
        startScreen(25, 80);
        Log log;
        log.nodes(50);
        addFile("a.vlg", &log);
        Cells before;
        key(0x1E61);  // a key of no command: the key bar has been drawn
        check([&] { before = screenCells(25, 80); });
        if (withDetails) key(KEY_F3);
        script.push_back(makeStep(StepKind::Resize, KEY_RESIZE));
        script.back().sizes = storm;
        if (withDetails) {
            check([] { EXPECT_EQ(textAt(9, 26, 30), "Session  type:       EMSI     "); });
            key(KEY_ESC);
        }
        check([&] { EXPECT_TRUE(screenCells(25, 80) == before); });
        key(KEY_ESC);
        EXPECT_EQ(run(), 0);
    }
}

// ---- any size ---------------------------------------------------------------------------

struct OpenAndClose {
    const char* name;
    std::function<void()> open;
    int row, column, height, width;  // the box as asked for: what it may cover, shadow too
    std::function<void()> close;
};

// At every size each pop-up covers no cell outside its own area (nothing runs on past an
// edge into the next row), and closing it gives back exactly the screen it covered.
TEST_F(Resize, EveryPopUpStaysInsideItsAreaAtAnySize) {
    const std::vector<OpenAndClose> windows = {
        {"details", [] { key(KEY_F3); }, 7, 18, 13, 44, [] { key(KEY_ESC); }},
        {"help", [] { key(KEY_F1); }, 10, 20, 4, 40, [] { key(KEY_ESC); }},
        {"message box", [] { key(KEY_SHIFT_F7); }, 10, 20, 3, 22, [] { key(KEY_ESC); }},
        {"search prompt",
         [] {
             key(KEY_F7);
             type("a search text typed to the end of the field and past it");
         },
         10, 4, 3, 71, [] { key(KEY_ESC); }},
        {"file list", [] { key(KEY_ALT_F3); }, 4, 20, 5, 42, [] { key(KEY_ESC); }},
    };
    const Size sizes[] = {{1, 1}, {6, 20}, {15, 40}, {20, 60}, {25, 80}, {100, 300}};
    for (Size size : sizes) {
        for (const OpenAndClose& w : windows) {
            SCOPED_TRACE(testing::Message()
                         << w.name << " at " << size.rows << " x " << size.columns);
            Log log;
            openThreeLogs(size.rows, size.columns, log);
            Cells before;
            check([&] {
                before = screenCells(size.rows, size.columns);
                if (size.rows > 1) expectWholeKeyBar(size.rows, size.columns);
            });
            w.open();
            check([&] {
                // Where a box lands, placed for the screen and pulled onto it, and the
                // shadow it may cast.
                WindowPlace at = placeWindow(w.row, w.column, w.height, w.width);
                BoxPlace box = w.name == std::string("file list")
                                   ? BoxPlace{at.row, at.column, w.height, w.width}
                                   : placeBox(at.row, at.column, w.height, w.width);
                Cells now = screenCells(size.rows, size.columns);
                for (int r = 0; r < size.rows - 1; ++r) {
                    for (int c = 0; c < size.columns; ++c) {
                        bool inside = r >= box.row && r <= box.row + box.height &&
                                      c >= box.column && c < box.column + box.width + 2;
                        size_t i = static_cast<size_t>(r * size.columns + c);
                        if (!inside) {
                            ASSERT_EQ(now.cells[i], before.cells[i]) << r << ", " << c;
                        }
                    }
                }
            });
            w.close();
            check([&] { EXPECT_TRUE(screenCells(size.rows, size.columns) == before); });
            key(KEY_ESC);
            EXPECT_EQ(run(), 0);
        }
    }
}

// Each window opened on a large and on a small screen: on the large one it keeps its place
// against the centre (60 columns right and 17 rows down at 200 x 60); on the small one it
// moves in from the edges, and one wider than the screen starts at its left edge.
TEST_F(Resize, EveryWindowIsPlacedForTheScreen) {
    struct Corner {
        int row, column;
    };
    struct Window {
        const char* name;
        std::function<void()> open;
        Corner at200x60, at40x15;
    };
    const std::vector<Window> windows = {
        {"details", [] { key(KEY_F3); }, {24, 78}, {2, 0}},
        {"help", [] { key(KEY_F1); }, {27, 80}, {5, 0}},
        {"summary", [] { key(0x1F73); }, {22, 72}, {0, 0}},
        {"message box", [] { key(KEY_SHIFT_F7); }, {27, 80}, {5, 0}},
        {"search prompt", [] { key(KEY_F7); }, {27, 64}, {5, 0}},
        {"filter prompt", [] { key(0x0826); }, {27, 64}, {5, 0}},
        {"file list", [] { key(KEY_ALT_F3); }, {21, 80}, {0, 0}},
        {"key list", [] { key(0x2368); }, {19, 62}, {0, 0}},
    };
    for (Size size : {Size{60, 200}, Size{15, 40}}) {
        for (const Window& w : windows) {
            SCOPED_TRACE(testing::Message()
                         << w.name << " at " << size.columns << " x " << size.rows);
            Corner corner = size.rows == 60 ? w.at200x60 : w.at40x15;
            Log log;
            openThreeLogs(size.rows, size.columns, log);
            w.open();
            check([corner] {
                // The window's corner, in its colour: the list's cells beside it are not.
                const int r = corner.row, c = corner.column;
                EXPECT_EQ(charAt(r, c), 0xC9);
                EXPECT_NE(attrAt(r, c), 0x1B);
                if (c > 0) {
                    EXPECT_NE(attrAt(r, c - 1), attrAt(r, c));
                }
                if (r > 0) {
                    EXPECT_NE(attrAt(r - 1, c), attrAt(r, c));
                }
            });
            key(KEY_ESC);
            key(KEY_ESC);
            EXPECT_EQ(run(), 0);
        }
    }
}

// ---- the mouse of a terminal ------------------------------------------------------------

// 50 records on 80 x 25: the bar stands in column 79, arrows on rows 2 and 22. Each part is
// tapped, press and release reported together; the list moves once, and after a wait
// longer than the repeat's first delay it has not moved again. (A tap on the thumb makes
// no key for the script to wait on; the widget tests have it.)
TEST_F(Resize, TapOnEachPartOfTheScrollBarActsOnce) {
    Log log;
    log.nodes(50);
    addFile("a.vlg", &log);
    keys({KEY_CTRL_HOME, KEY_DOWN, KEY_DOWN, KEY_DOWN});  // 3, top 0: the thumb on rows 3 to 10
    struct Tap {
        const char* part;
        KeyCode before;  // a key first, or 0
        int row;
        int current, top;
    };
    const Tap taps[] = {
        {"down arrow", 0, 22, 4, 0},
        {"up arrow", 0, 2, 3, 0},
        {"track below the thumb", 0, 16, 20, 0},  // to the window's last line
        // 49, top 29: the thumb on rows 14 to 21; to the window's first line.
        {"track above the thumb", KEY_CTRL_END, 5, 29, 29},
    };
    for (const Tap& t : taps) {
        if (t.before != 0) key(t.before);
        tap(t.row, 79);
        pause(400);
        check([t] {
            SCOPED_TRACE(t.part);
            EXPECT_EQ(highlighted(), t.current);
            EXPECT_EQ(topIndex(), t.top);
        });
    }
    key(KEY_ESC);
    EXPECT_EQ(run(), 0);
}

// A quick click keeps the Shift, Ctrl or Alt its report carried, though the button is up
// again before the click is read: Alt on the F3 label is Alt-F3, Shift on the down arrow
// scrolls the window.
TEST_F(Resize, QuickClickKeepsItsModifiers) {
    Log log;
    log.nodes(50);
    addFile("a.vlg", &log);
    addFile("b.vlg", &log);
    tap(24, 17, platform::SHIFT_ALT);
    check([] {
        EXPECT_EQ(charAt(4, 20), 0xC9);
        EXPECT_EQ(textAt(4, 34, 13), "\xB5Select file\xC6");
    });
    key(KEY_ESC);
    keys({KEY_CTRL_HOME, KEY_DOWN, KEY_DOWN, KEY_DOWN});
    tap(22, 79, platform::SHIFT_LEFT);
    check([] {
        EXPECT_EQ(topIndex(), 1);
        EXPECT_EQ(highlighted(), 4);
    });
    tap(22, 79);
    check([] {
        EXPECT_EQ(topIndex(), 1);
        EXPECT_EQ(highlighted(), 5);
    });
    tap(24, 44, platform::SHIFT_CTRL);  // Ctrl-F6 does nothing
    check([] { EXPECT_EQ(viewerState().currentFile, 0); });
    tap(24, 44);  // F6
    check([] { EXPECT_EQ(viewerState().currentFile, 1); });
    key(KEY_ESC);
    EXPECT_EQ(run(), 0);
}

TEST_F(Resize, WheelScrollsTheListUnderThePointerOnly) {
    Log log;
    log.nodes(50);
    addFile("a.vlg", &log);
    addFile("b.vlg", &log);
    keys({KEY_CTRL_HOME, KEY_DOWN, KEY_DOWN, KEY_DOWN, KEY_DOWN, KEY_DOWN});  // 5 on line 5
    wheel(+1, 10, 40);
    check([] {
        EXPECT_EQ(topIndex(), 3);
        EXPECT_EQ(highlighted(), 8);
        EXPECT_EQ(attrAt(7, 1), 0x70);
        EXPECT_NE(textAt(2, 1, 78).find("2:5020/4 "), std::string::npos);
    });
    wheel(-1, 20, 79);  // over the scroll bar: stops at the top
    wheel(-1, 10, 40);
    check([] {
        EXPECT_EQ(topIndex(), 0);
        EXPECT_EQ(highlighted(), 5);
    });
    wheel(+1, 0, 40);   // the title line
    wheel(+1, 24, 10);  // the key bar
    check([] { EXPECT_EQ(topIndex(), 0); });
    key(KEY_CTRL_END);
    wheel(+1, 10, 40);  // at the end
    check([] {
        EXPECT_EQ(topIndex(), 29);
        EXPECT_EQ(highlighted(), 49);
    });
    // Over a pop-up it is no key: the details stay open.
    key(KEY_F3);
    wheel(+1, 10, 40);
    check([] { EXPECT_EQ(textAt(9, 26, 30), "Session  type:       EMSI     "); });
    key(KEY_ESC);
    // While the file list runs, the main list beneath doesn't follow the wheel.
    keys({KEY_CTRL_HOME, KEY_ALT_F3});
    wheel(+1, 15, 5);
    wheel(+1, 5, 30);
    check([] {
        EXPECT_EQ(charAt(4, 20), 0xC9);
        EXPECT_EQ(topIndex(), 0);
    });
    key(KEY_ESC);
    check([] { EXPECT_EQ(topIndex(), 0); });
    key(KEY_ESC);
    EXPECT_EQ(run(), 0);
}

}  // namespace
