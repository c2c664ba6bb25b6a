// List browser: movement keys over short, exact and long lists, clicks, the thumb-drag
// key, the frame and its shadow, and that every incremental paint equals a fresh one.
#include <string>
#include <vector>

#include "widget_fixture.h"

using namespace widgettest;

namespace {

// The two colours must differ, or expectLines couldn't tell the highlighted line from the others.
constexpr TextAttr NORMAL = 0x1B;
constexpr TextAttr HIGHLIGHT = 0x70;
// The corner of the frame, not of the text: line i is on row ROW + 1 + i, its characters in
// columns 6 to 35, and the frame's right side is in column 36.
constexpr int ROW = 2;
constexpr int COLUMN = 5;
constexpr int WIDTH = 30;

ListPlace place(int height) {
    return ListPlace{NORMAL, HIGHLIGHT, ROW, COLUMN, height, WIDTH};
}

// Runs the browser until a key ends it and returns that key. The highlighted item and the top item
// are passed by pointer, so a test reads the final position from the same variables it started
// with.
KeyCode browse(int height, int* current, int* top, const char* title = "Title") {
    return browseAt(place(height), current, top, title);
}

// Line i shows item t + i cut to the width, or blanks, and only line c − t is highlighted.
void expectLines(int height, int c, int t) {
    int count = static_cast<int>(listItems.size());
    for (int i = 0; i < height; ++i) {
        std::string want(WIDTH, ' ');
        if (t + i < count) {
            std::string text = listItems[static_cast<size_t>(t + i)].substr(0, WIDTH);
            want.replace(0, text.size(), text);
        }
        EXPECT_EQ(cellsText(ROW + 1 + i, COLUMN + 1, WIDTH), want) << "line " << i;
        TextAttr attr = i == c - t ? HIGHLIGHT : NORMAL;
        for (int x = 0; x < WIDTH; ++x) {
            // A failed ASSERT leaves only this helper, at the first wrong cell of the line; the
            // test that called it goes on.
            ASSERT_EQ(platform::memoryAttr(ROW + 1 + i, COLUMN + 1 + x), attr)
                << "line " << i << " column " << x;
        }
    }
}

// Fills in this file's place. The call has to be qualified, because this function's own name hides
// the shared one.
void expectSameAsFreshPaint(int height, int c, int t) {
    widgettest::expectSameAsFreshPaint(place(height), c, t);
}

// A list, the position the browser is opened with and the keys it gets. The starting position may
// be out of range, since putting it right on entry is part of what is tested.
struct KeyCase {
    const char* name;
    int count;
    int height;
    int current, top;
    std::vector<KeyCode> keys;
    uint16_t shiftState;
    int wantCurrent, wantTop;
};

void PrintTo(const KeyCase& k, std::ostream* os) {
    *os << k.name;
}

class BrowserKeys : public ::testing::TestWithParam<KeyCase> {};

// The browser handles every key of the table, so it must end with KEY_FAILED, once the queue is
// empty. The lines are checked against the items first and then against a fresh paint, which also
// shows up leftovers of scrolling that the first check doesn't look at.
TEST_P(BrowserKeys, EndsAtPositionWithConsistentScreen) {
    const KeyCase& k = GetParam();
    resetAll(25, 80);
    makeItems(k.count);
    for (KeyCode key : k.keys) queueKeys({key});
    platform::memorySetShiftState(k.shiftState);
    int c = k.current, t = k.top;
    EXPECT_EQ(browse(k.height, &c, &t), KEY_FAILED);
    EXPECT_EQ(c, k.wantCurrent);
    EXPECT_EQ(t, k.wantTop);
    expectLines(k.height, c, t);
    expectSameAsFreshPaint(k.height, c, t);
}

// A bit of the shift state, set for the whole case and not sent as a key.
constexpr uint16_t SCROLL_LOCK = 0x0010;
const KeyCode D = KEY_DOWN, U = KEY_UP, PD = KEY_PAGE_DOWN, PU = KEY_PAGE_UP;
const KeyCode SD = KEY_SHIFT_DOWN, SU = KEY_SHIFT_UP;

INSTANTIATE_TEST_SUITE_P(
    Table, BrowserKeys,
    ::testing::Values(
        // Empty list: nothing moves.
        KeyCase{"empty", 0, 10, 0, 0, {D, U, KEY_END, PD, PU, KEY_CTRL_END, SD, SU}, 0, 0, 0},
        // Shorter than the window.
        KeyCase{"shortEnd", 5, 10, 0, 0, {KEY_END}, 0, 4, 0},
        KeyCase{"shortPageDown", 5, 10, 0, 0, {PD, PD}, 0, 4, 0},
        KeyCase{"shortShiftArrows", 5, 10, 2, 0, {SD, SU}, 0, 2, 0},
        KeyCase{"shortDownPastEnd", 5, 10, 3, 0, {D, D, D}, 0, 4, 0},
        // As long as the window.
        KeyCase{"exactPageDown", 10, 10, 0, 0, {PD, PD, D}, 0, 9, 0},
        KeyCase{"exactCtrlEnd", 10, 10, 0, 0, {KEY_CTRL_END}, 0, 9, 0},
        // Much longer than the window.
        KeyCase{"pageDownOnce", 100, 10, 0, 0, {PD}, 0, 9, 0},
        KeyCase{"pageDownTwice", 100, 10, 0, 0, {PD, PD}, 0, 19, 10},
        KeyCase{"pageDownNearEnd", 100, 10, 89, 80, {PD}, 0, 99, 90},
        KeyCase{"pageUpTwice", 100, 10, 19, 10, {PU, PU}, 0, 0, 0},
        KeyCase{"pageUpPartial", 100, 10, 13, 4, {PU, PU}, 0, 0, 0},
        KeyCase{"downScrolls", 100, 10, 0, 0, {D, D, D, D, D, D, D, D, D, D, D, D}, 0, 12, 3},
        KeyCase{"upScrolls", 100, 10, 12, 10, {U, U, U, U}, 0, 8, 8},
        KeyCase{"upAtTop", 100, 10, 0, 0, {U}, 0, 0, 0},
        KeyCase{"downOnLastItem", 100, 10, 99, 90, {D}, 0, 99, 90},
        KeyCase{"endInWindow", 100, 10, 15, 10, {KEY_END}, 0, 19, 10},
        KeyCase{"homeInWindow", 100, 10, 15, 10, {KEY_HOME}, 0, 10, 10},
        KeyCase{"ctrlHome", 100, 10, 50, 45, {KEY_CTRL_HOME}, 0, 0, 0},
        KeyCase{"ctrlPageUp", 100, 10, 50, 45, {KEY_CTRL_PAGE_UP}, 0, 0, 0},
        KeyCase{"ctrlEnd", 100, 10, 5, 0, {KEY_CTRL_END}, 0, 99, 90},
        KeyCase{"ctrlPageDown", 100, 10, 5, 0, {KEY_CTRL_PAGE_DOWN}, 0, 99, 90},
        KeyCase{"shiftDownLine3of20", 100, 20, 3, 0, {SD}, 0, 4, 1},
        KeyCase{"shiftDownAtEnd", 100, 20, 85, 80, {SD}, 0, 85, 80},
        KeyCase{"shiftDownTopLine", 100, 10, 20, 20, {SD, SD}, 0, 22, 22},
        KeyCase{"shiftDownLastLine", 100, 10, 29, 20, {SD}, 0, 30, 21},
        KeyCase{"shiftDownNextToLast", 100, 10, 28, 20, {SD}, 0, 29, 21},
        KeyCase{"shiftUpMiddle", 100, 10, 13, 10, {SU}, 0, 12, 9},
        KeyCase{"shiftUpTopLine", 100, 10, 10, 10, {SU}, 0, 9, 9},
        KeyCase{"shiftUpLastLine", 100, 10, 19, 10, {SU}, 0, 18, 9},
        KeyCase{"shiftUpSecondLine", 100, 10, 11, 10, {SU}, 0, 10, 9},
        KeyCase{"shiftUpAtTop", 100, 10, 3, 0, {SU}, 0, 3, 0},
        KeyCase{"mixedWalk", 100, 10, 0, 0, {PD, D, SD, SD, U, U, SU, PU, D}, 0, 3, 2},
        // Scroll Lock swaps plain and shifted arrows.
        KeyCase{"scrollLockDown", 100, 10, 3, 0, {D}, SCROLL_LOCK, 4, 1},
        KeyCase{"scrollLockShiftDown", 100, 10, 3, 0, {SD}, SCROLL_LOCK, 4, 0},
        KeyCase{"scrollLockUp", 100, 10, 13, 10, {U}, SCROLL_LOCK, 12, 9},
        KeyCase{"scrollLockShiftUp", 100, 10, 13, 10, {SU}, SCROLL_LOCK, 12, 10},
        // Entry normalisation.
        KeyCase{"openOnNewest", 100, 10, 100, 100, {}, 0, 99, 90},
        KeyCase{"openOnNewestShort", 5, 10, 5, 5, {}, 0, 4, 0},
        KeyCase{"topAboveCurrent", 100, 10, 5, 50, {}, 0, 5, 5},
        KeyCase{"currentBelowWindow", 100, 10, 50, 0, {}, 0, 50, 41},
        KeyCase{"negative", 100, 10, -4, -9, {}, 0, 0, 0},
        // A one-line window never writes outside its line.
        KeyCase{"oneLineDown", 5, 1, 0, 0, {D, D}, 0, 2, 2},
        KeyCase{"oneLineUp", 5, 1, 3, 3, {U}, 0, 2, 2},
        KeyCase{"oneLineShift", 5, 1, 2, 2, {SD, SU, SU}, 0, 1, 1},
        KeyCase{"twoLines", 20, 2, 0, 0, {D, D, D, U, U, U, SD, SU}, 0, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// Enter isn't a key of the browser and ends it at once: the second Down is never handled, so the
// item is 1 and not 2. On the way out the cursor's place and shape come back and the scroll bar is
// closed.
TEST(ListBrowser, EndsWithUnhandledKeyAndRestoresCursor) {
    resetAll(25, 80);
    makeItems(30);
    setCursorPos(20, 7);
    queueKeys({KEY_DOWN, KEY_ENTER, KEY_DOWN});
    int c = 0, t = 0;
    EXPECT_EQ(browse(10, &c, &t), KEY_ENTER);
    EXPECT_EQ(c, 1);
    platform::ScreenSnapshot snap = snapshot();
    EXPECT_EQ(snap.cursorRow, 20);
    EXPECT_EQ(snap.cursorColumn, 7);
    EXPECT_NE(snap.cursor.attribute, platform::CURSOR_HIDDEN);
    EXPECT_EQ(openScrollBarCount(), 0);
}

// No key is queued, so the browser paints once and ends at its first read. Ten lines and two frame
// rows put the bottom edge on ROW + 11.
TEST(ListBrowser, FirstPaintDrawsFrameTitleAndBar) {
    resetAll(25, 80);
    makeItems(100);
    int c = 0, t = 0;
    browse(10, &c, &t, "Files");
    // Frame corners and edges in the normal colour.
    EXPECT_EQ(platform::memoryChar(ROW, COLUMN), 0xC9);
    EXPECT_EQ(platform::memoryChar(ROW, COLUMN + WIDTH + 1), 0xBB);
    EXPECT_EQ(platform::memoryChar(ROW + 11, COLUMN), 0xC8);
    EXPECT_EQ(platform::memoryChar(ROW + 11, COLUMN + WIDTH + 1), 0xBC);
    EXPECT_EQ(platform::memoryChar(ROW + 5, COLUMN), 0xBA);
    EXPECT_EQ(platform::memoryAttr(ROW, COLUMN), NORMAL);
    // Title centred: (30 − 5) / 2 = 12 columns after the first line column.
    EXPECT_EQ(cellsText(ROW, COLUMN + 1, WIDTH),
              std::string(12, '\xCD') + "Files" + std::string(13, '\xCD'));
    EXPECT_EQ(platform::memoryAttr(ROW, COLUMN + 13), NORMAL);
    // The scroll bar in the right frame column.
    EXPECT_EQ(platform::memoryChar(ROW + 1, COLUMN + WIDTH + 1), 0x18);
    EXPECT_EQ(platform::memoryChar(ROW + 10, COLUMN + WIDTH + 1), 0x19);
    EXPECT_EQ(platform::memoryAttr(ROW + 1, COLUMN + WIDTH + 1), SCROLL_ARROW_ATTR);
    // With the top at 0 the thumb is right below the upper arrow.
    EXPECT_EQ(platform::memoryChar(ROW + 2, COLUMN + WIDTH + 1), 0xB2);
    expectLines(10, 0, 0);
}

// Of the 40 characters 30 remain, from corner to corner; both corners must survive.
TEST(ListBrowser, LongTitleIsCutToTheWidth) {
    resetAll(25, 80);
    makeItems(3);
    std::string title(WIDTH + 10, 'T');
    int c = 0, t = 0;
    browse(5, &c, &t, title.c_str());
    EXPECT_EQ(cellsText(ROW, COLUMN, WIDTH + 2), "\xC9" + std::string(WIDTH, 'T') + "\xBB");
}

// The limit case: ten items just fill ten lines, so there is nothing to scroll and the frame's
// right side stays a plain line.
TEST(ListBrowser, ShortListShowsNoScrollBar) {
    resetAll(25, 80);
    makeItems(10);
    int c = 0, t = 0;
    browse(10, &c, &t);
    for (int r = ROW + 1; r <= ROW + 10; ++r) {
        EXPECT_EQ(platform::memoryChar(r, COLUMN + WIDTH + 1), 0xBA);
    }
}

// Without the frame redrawn only the lines and their colours are painted: the frame stays as
// it is, and shorter texts leave nothing of the longer ones behind.
TEST(ListBrowser, RepaintWithoutFullRedrawKeepsFrame) {
    // The first texts are twice as wide as the window, so each line is filled to its last column
    // before the short ones replace them.
    resetAll(25, 80);
    listItems.assign(20, std::string(60, 'L'));
    int c = 0, t = 0;
    browse(10, &c, &t);
    // Two traces for the second run: the Z in the title row vanishes if the frame is drawn again,
    // and the odd colour stays wherever a line's attributes aren't set anew.
    writeChar(ROW, COLUMN + 2, 'Z');
    fillRectAttr(0x4F, ROW + 1, COLUMN + 1, 10, WIDTH);
    listItems.assign(20, "ab");
    listItems[4] = "";
    redrawFrame = false;
    c = 6;
    t = 0;
    browse(10, &c, &t);
    EXPECT_EQ(platform::memoryChar(ROW, COLUMN + 2), 'Z');
    expectLines(10, 6, 0);
}

// Counts how many item texts the browser fetches for one key. Moving inside the window must fetch
// none, and scrolling by one line only two or three, the other lines being kept from the screen.
TEST(ListBrowser, OneLineScrollsWriteFewLines) {
    struct Case {
        KeyCode key;
        int current, top;
        // Compared for equality, so a change that fetches fewer texts fails here too and needs new
        // numbers.
        int maxCalls;
    };
    const Case cases[] = {{KEY_DOWN, 9, 0, 2},       {KEY_UP, 10, 10, 2},
                          {KEY_SHIFT_DOWN, 5, 0, 3}, {KEY_SHIFT_UP, 15, 10, 3},
                          {KEY_DOWN, 3, 0, 0},       {KEY_PAGE_DOWN, 0, 0, 0},
                          {KEY_HOME, 5, 0, 0},       {KEY_PAGE_DOWN, 9, 0, 10}};
    for (const Case& k : cases) {
        resetAll(25, 80);
        makeItems(100);
        int c = k.current, t = k.top;
        // Without a key this only paints. The measured run below then starts with the frame in
        // place and the position already valid.
        browse(10, &c, &t);
        queueKeys({k.key});
        redrawFrame = false;
        lineCalls = 0;
        browse(10, &c, &t);
        // The second run paints all ten lines once before it reads the key.
        EXPECT_EQ(lineCalls - 10, k.maxCalls) << "key " << std::hex << k.key;
    }
}

// The result tells who took the click: KEY_CLICK means that it ended the browser, KEY_ESC that the
// browser dealt with it, or ignored it, and read on to the Esc queued behind it.
struct ClickCase {
    const char* name;
    int count;
    int current, top;
    int row, column;
    KeyCode wantResult;
    int wantCurrent;
};

void PrintTo(const ClickCase& k, std::ostream* os) {
    *os << k.name;
}

class BrowserClicks : public ::testing::TestWithParam<ClickCase> {};

// A click on another line moves the highlight there, and only a click on the highlighted line is
// handed to the caller. The top must stay as it was in either case.
TEST_P(BrowserClicks, ActsOnTheLineUnderThePointer) {
    const ClickCase& k = GetParam();
    resetAll(25, 80);
    makeItems(k.count);
    queueKeyAt(KEY_CLICK, k.row, k.column);
    queueKeys({KEY_ESC});
    int c = k.current, t = k.top;
    EXPECT_EQ(browse(10, &c, &t), k.wantResult);
    EXPECT_EQ(c, k.wantCurrent);
    EXPECT_EQ(t, k.top);
    expectLines(10, c, t);
}

INSTANTIATE_TEST_SUITE_P(
    Table, BrowserClicks,
    ::testing::Values(ClickCase{"highlighted", 100, 3, 0, ROW + 4, COLUMN + 10, KEY_CLICK, 3},
                      ClickCase{"otherLine", 100, 3, 0, ROW + 7, COLUMN + 1, KEY_ESC, 6},
                      ClickCase{"otherLineScrolled", 100, 43, 40, ROW + 10, COLUMN + WIDTH, KEY_ESC,
                                49},
                      ClickCase{"topFrame", 100, 3, 0, ROW, COLUMN + 10, KEY_ESC, 3},
                      ClickCase{"bottomFrame", 100, 3, 0, ROW + 11, COLUMN + 10, KEY_ESC, 3},
                      ClickCase{"leftFrame", 100, 3, 0, ROW + 4, COLUMN, KEY_ESC, 3},
                      ClickCase{"rightFrame", 5, 3, 0, ROW + 4, COLUMN + WIDTH + 1, KEY_ESC, 3},
                      ClickCase{"belowLastItem", 5, 3, 0, ROW + 7, COLUMN + 10, KEY_ESC, 3},
                      ClickCase{"emptyList", 0, 0, 0, ROW + 1, COLUMN + 10, KEY_ESC, 0},
                      ClickCase{"elsewhere", 100, 3, 0, 20, 70, KEY_ESC, 3}),
    [](const auto& info) { return std::string(info.param.name); });

// The thumb-drag key, with the drag's work (moving the thumb) done by the hook.
int movedTo = 0;
// The first read moves the thumb and each later one fails, so a run sees exactly one move. It has
// to be 0 again before every run.
int movedReads = 0;
KeyCode dragOnce() {
    if (movedReads++ == 0) {
        // Runs inside the browser, while its scroll bar is open. The list must be longer than the
        // window, or there would be no bar to take here.
        drawScrollThumb(*topScrollBar(), movedTo);
        return KEY_SCROLLBAR_MOVED;
    }
    return KEY_FAILED;
}

// The thumb's position becomes the new top. The item stays highlighted while the window still
// shows it and otherwise goes to the nearest line: from 14 with top 5, position 4 shows items 4 to
// 13, so 13 is highlighted.
TEST(ListBrowser, FollowsTheThumb) {
    struct Case {
        int current, top;
        int position;
        int wantCurrent;
        int wantCalls;  // line texts fetched for the move
    };
    const Case cases[] = {
        {8, 5, 6, 8, 1},      // one line down, highlight moves up with its text
        {5, 5, 6, 6, 2},      // one line down, highlight was on line 0
        {8, 5, 4, 8, 1},      // one line up
        {14, 5, 4, 13, 2},    // one line up, highlight was on the last line
        {8, 5, 20, 20, 10},   // a longer move redraws
        {8, 5, 2, 8, 10},     //
        {8, 5, 5, 8, 0},      // no move
        {8, 5, 500, 90, 10},  // out of range: held to the last page
    };
    for (const Case& k : cases) {
        resetAll(25, 80);
        makeItems(100);
        movedTo = k.position;
        movedReads = 0;
        getKeyHook = dragOnce;
        int c = k.current, t = k.top;
        lineCalls = 0;
        browse(10, &c, &t);
        // 90 is the last top at which 100 items still fill ten lines; position 500 ends there.
        int wantTop = std::min(k.position, 90);
        EXPECT_EQ(t, wantTop) << "position " << k.position;
        EXPECT_EQ(c, k.wantCurrent) << "position " << k.position;
        EXPECT_EQ(lineCalls - 10, k.wantCalls) << "position " << k.position;
        expectLines(10, c, t);
        // Put back before the comparison, so that the thumb hook plays no part in the fresh paint
        // or in later tests.
        getKeyHook = readKeyDefault;
        expectSameAsFreshPaint(10, c, t);
    }
}

// A frame drawn on a screen of attribute 0x5A: exactly the listed cells turn 0x07.
struct FrameCase {
    const char* name;
    // As passed to drawListFrame: the corner of the frame, but height and width of the text inside
    // it. The frame is two rows and two columns larger, so height 5 on row 4 ends on row 10.
    int row, column, height, width;
    int top, left, bottom, right;  // where the frame lands after clipping
    // The side shadow needs two free columns: with the frame's right side in column 78 only one is
    // left and there is none at all. The shadow below needs one free row.
    bool sideShadow;
    bool bottomShadow;
};

void PrintTo(const FrameCase& k, std::ostream* os) {
    *os << k.name;
}

class ListFrame : public ::testing::TestWithParam<FrameCase> {};

// Checks the corners and edges first and then the colour of every cell on the screen, so that a
// shadow in the wrong place fails as surely as a missing one.
TEST_P(ListFrame, DrawsFrameAndShadow) {
    const FrameCase& k = GetParam();
    resetAll(25, 80);
    // A colour that neither the frame nor the shadow uses, so any cell touched by mistake stands
    // out.
    for (int r = 0; r < 25; ++r) fillAttr(0x5A, r, 0, 80);
    drawListFrame(0x31, k.row, k.column, k.height, k.width);
    EXPECT_EQ(platform::memoryChar(k.top, k.left), 0xC9);
    EXPECT_EQ(platform::memoryChar(k.top, k.right), 0xBB);
    EXPECT_EQ(platform::memoryChar(k.bottom, k.left), 0xC8);
    EXPECT_EQ(platform::memoryChar(k.bottom, k.right), 0xBC);
    EXPECT_EQ(platform::memoryChar(k.top, k.left + 1), 0xCD);
    EXPECT_EQ(platform::memoryChar(k.bottom - 1, k.right), 0xBA);
    EXPECT_EQ(platform::memoryChar(k.bottom - 1, k.left + 1), ' ');
    for (int r = 0; r < 25; ++r) {
        for (int x = 0; x < 80; ++x) {
            bool inFrame = r >= k.top && r <= k.bottom && x >= k.left && x <= k.right;
            // The shadow lies one row down and two columns to the right. For "fileList" the side
            // covers rows 5 to 10 in columns 62 and 63, and the part below covers row 11 from
            // column 22 to 63.
            bool side =
                k.sideShadow && r > k.top && r <= k.bottom && x > k.right && x <= k.right + 2;
            // Without a side shadow the one below ends under the frame's right side.
            int shadowEnd = k.sideShadow ? k.right + 2 : k.right;
            bool below = k.bottomShadow && r == k.bottom + 1 && x >= k.left + 2 && x <= shadowEnd;
            TextAttr want = inFrame ? 0x31 : (side || below) ? 0x07 : 0x5A;
            ASSERT_EQ(platform::memoryAttr(r, x), want) << "cell " << r << ", " << x;
        }
    }
}

// Too far right or down, the frame is cut at the screen's edge and still gets its closing corners:
// "clipped" would reach row 33 and column 91 and ends at 24 and 79. A negative corner moves the
// frame instead and keeps its size: "negative" starts at 0, 0 and ends at row 0 + 3 + 1 and column
// 0 + 10 + 1.
INSTANTIATE_TEST_SUITE_P(
    Table, ListFrame,
    ::testing::Values(FrameCase{"fileList", 4, 20, 5, 40, 4, 20, 10, 61, true, true},
                      FrameCase{"fullWidth", 1, 0, 20, 78, 1, 0, 22, 79, false, true},
                      FrameCase{"twoColumnsShort", 1, 1, 5, 76, 1, 1, 7, 78, false, true},
                      FrameCase{"onLastRow", 20, 10, 3, 20, 20, 10, 24, 31, true, false},
                      FrameCase{"clipped", 22, 70, 10, 20, 22, 70, 24, 79, false, false},
                      FrameCase{"negative", -3, -2, 3, 10, 0, 0, 4, 11, true, true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
