// Scroll bar: thumb size and place, the level stack with its bindings and zones, and the
// click and held-button handlers called directly.
#include <algorithm>
#include <vector>

#include "fake_clock.h"
#include "widget_fixture.h"

using namespace widgettest;

namespace {

constexpr int BAR_ROW = 1;
constexpr int BAR_COLUMN = 40;

bool hitsBar(int row, int column) {
    mouseRow = row * MOUSE_UNITS_PER_CELL;
    mouseColumn = column * MOUSE_UNITS_PER_CELL;
    return translateClick(KEY_CLICK) == KEY_SCROLLBAR_CLICK;
}

// The bar's column as drawn: arrows, then thumb rows by offset and length.
void expectBarCells(int row, int column, int height, int offset, int length) {
    EXPECT_EQ(platform::memoryChar(row, column), 0x18);
    EXPECT_EQ(platform::memoryAttr(row, column), SCROLL_ARROW_ATTR);
    EXPECT_EQ(platform::memoryChar(row + height - 1, column), 0x19);
    EXPECT_EQ(platform::memoryAttr(row + height - 1, column), SCROLL_ARROW_ATTR);
    for (int i = 0; i < height - 2; ++i) {
        uint8_t want = i >= offset && i < offset + length ? 0xB2 : 0xB0;
        EXPECT_EQ(platform::memoryChar(row + 1 + i, column), want) << "track row " << i;
        EXPECT_EQ(platform::memoryAttr(row + 1 + i, column), 0x07) << "track row " << i;
    }
}

struct ThumbCase {
    int height, count;
    int wantLength;
    std::vector<std::pair<int, int>> offsets;  // position → thumb offset
};

TEST(ScrollBar, ThumbLengthAndOffset) {
    const ThumbCase cases[] = {
        {21, 100, 4, {{0, 0}, {1, 1}, {2, 1}, {39, 7}, {78, 14}, {79, 15}}},
        {21, 22, 18, {{0, 0}, {1, 1}}},
        {21, 1000, 1, {{0, 0}, {1, 1}, {979, 18}}},
        {10, 11, 7, {{0, 0}, {1, 1}}},
    };
    for (const ThumbCase& k : cases) {
        resetAll(25, 80);
        ScrollBar bar;
        openScrollBar(bar, BAR_ROW, BAR_COLUMN, k.height, k.count, 0);
        EXPECT_EQ(bar.thumbLength, k.wantLength) << k.height << " over " << k.count;
        for (auto [position, offset] : k.offsets) {
            drawScrollThumb(bar, position);
            EXPECT_EQ(bar.thumbOffset, offset) << k.count << " items, position " << position;
            EXPECT_EQ(getScrollBarPos(bar), position);
            expectBarCells(BAR_ROW, BAR_COLUMN, k.height, offset, k.wantLength);
        }
        closeScrollBar();
    }
}

// A 4 GiB log holds up to 2^31 - 1 list records, and a bar may be 255 rows high: the
// thumb must still run from the top of the track to its bottom, in order, and a drag
// must come back to the position it stands for, without an int product overflowing.
TEST(ScrollBar, ThumbAndDragAtTheLargestCounts) {
    struct Case {
        int height;
        int count;
    };
    const Case cases[] = {{255, 2147483647}, {25, 2147483647}, {255, 8700000}, {25, 120000000}};
    for (const Case& k : cases) {
        resetAll(255, 80);
        ScrollBar bar;
        openScrollBar(bar, 0, BAR_COLUMN, k.height, k.count, 0);
        int maxPos = k.count - k.height;
        int free = k.height - 2 - bar.thumbLength;
        ASSERT_EQ(bar.thumbLength, 1) << k.count;
        EXPECT_EQ(thumbOffsetFor(bar, 0), 0);
        EXPECT_EQ(thumbOffsetFor(bar, 1), 1);
        int middle = thumbOffsetFor(bar, maxPos / 2);
        EXPECT_GE(middle, free / 2 - 1) << k.count;
        EXPECT_LE(middle, free / 2 + 1) << k.count;
        EXPECT_EQ(thumbOffsetFor(bar, maxPos - 1), free - 1) << k.count;
        EXPECT_EQ(thumbOffsetFor(bar, maxPos), free) << k.count;
        EXPECT_EQ(positionForThumbOffset(bar, 0), 0);
        EXPECT_EQ(positionForThumbOffset(bar, free), maxPos) << k.count;
        int last = -1;
        for (int offset = 0; offset <= free; ++offset) {
            int position = positionForThumbOffset(bar, offset);
            EXPECT_GT(position, last) << k.count << ", offset " << offset;
            EXPECT_LE(position, maxPos);
            last = position;
        }
        drawScrollThumb(bar, maxPos);
        expectBarCells(0, BAR_COLUMN, k.height, free, 1);
        closeScrollBar();
    }
}

// Where the formulas give out (short bars), the thumb still stays inside the track,
// runs from top to bottom over the positions, and nothing divides by zero.
TEST(ScrollBar, ShortBarsKeepTheThumbInTheTrack) {
    for (int h = 3; h <= 8; ++h) {
        for (int n = h + 1; n <= h + 5; ++n) {
            resetAll(25, 80);
            ScrollBar bar;
            openScrollBar(bar, BAR_ROW, BAR_COLUMN, h, n, 0);
            int track = h - 2;
            ASSERT_GE(bar.thumbLength, 1);
            ASSERT_LE(bar.thumbLength, track);
            int maxPos = n - h;
            int last = -1;
            for (int p = 0; p <= maxPos; ++p) {
                drawScrollThumb(bar, p);
                EXPECT_GE(bar.thumbOffset, last) << h << " rows over " << n << ", position " << p;
                EXPECT_LE(bar.thumbOffset + bar.thumbLength, track);
                last = bar.thumbOffset;
                if (p == 0) {
                    EXPECT_EQ(bar.thumbOffset, 0);
                }
                if (p == maxPos) {
                    EXPECT_EQ(bar.thumbOffset, track - bar.thumbLength);
                }
                expectBarCells(BAR_ROW, BAR_COLUMN, h, bar.thumbOffset, bar.thumbLength);
            }
            closeScrollBar();
        }
    }
}

TEST(ScrollBar, NoBarForListsThatFitOrLowWindows) {
    struct Case {
        int height, count;
        bool shown;
    };
    for (Case k :
         {Case{21, 21, false}, Case{2, 100, false}, Case{21, 100, true}, Case{3, 4, true}}) {
        resetAll(25, 80);
        writeChar(BAR_ROW, BAR_COLUMN, 'x');
        ScrollBar bar;
        openScrollBar(bar, BAR_ROW, BAR_COLUMN, k.height, k.count, 0);
        EXPECT_EQ(platform::memoryChar(BAR_ROW, BAR_COLUMN) == 0x18, k.shown) << k.count;
        EXPECT_EQ(hitsBar(BAR_ROW, BAR_COLUMN), k.shown);
        EXPECT_EQ(hitsBar(BAR_ROW + k.height - 1, BAR_COLUMN), k.shown);
        EXPECT_FALSE(hitsBar(BAR_ROW + k.height, BAR_COLUMN));
        EXPECT_FALSE(hitsBar(BAR_ROW, BAR_COLUMN + 1));
        EXPECT_FALSE(hitsBar(BAR_ROW - 1, BAR_COLUMN));
        // Without a bar the position is still what the list last said.
        drawScrollThumb(bar, 7);
        EXPECT_EQ(getScrollBarPos(bar), 7);
        closeScrollBar();
        EXPECT_FALSE(hitsBar(BAR_ROW, BAR_COLUMN));
    }
}

TEST(ScrollBar, BindingsLiveFromFirstOpenToLastClose) {
    resetAll(25, 80, false);
    const KeyCode codes[] = {KEY_SCROLLBAR_CLICK, KEY_SCROLLBAR_UP_HELD, KEY_SCROLLBAR_DOWN_HELD,
                             KEY_SCROLLBAR_PAGE_UP_HELD, KEY_SCROLLBAR_PAGE_DOWN_HELD};
    const KeyHandler handlers[] = {onScrollBarClick, onUpArrowHeld, onDownArrowHeld, onPageUpHeld,
                                   onPageDownHeld};
    ScrollBar outer, inner;
    openScrollBar(outer, BAR_ROW, BAR_COLUMN, 21, 100, 0);
    openScrollBar(inner, 3, 60, 5, 2, 0);
    closeScrollBar();
    ASSERT_EQ(keyBindingCount(), 5);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(keyBindings()[i].code, codes[i]);
        EXPECT_EQ(findKeyHandler(codes[i]), handlers[i]);
    }
    closeScrollBar();
    EXPECT_EQ(keyBindingCount(), 0);
    EXPECT_EQ(openScrollBarCount(), 0);
    closeScrollBar();  // one close too many changes nothing
    EXPECT_EQ(openScrollBarCount(), 0);
    // Now the bar's code is an ordinary key.
    queueKeys({KEY_SCROLLBAR_CLICK});
    EXPECT_EQ(readKeyDefault(), KEY_SCROLLBAR_CLICK);
}

TEST(ScrollBar, ClosingAnInnerLevelRestoresTheOuterThumb) {
    resetAll(25, 80);
    ScrollBar outer, inner;
    openScrollBar(outer, BAR_ROW, BAR_COLUMN, 21, 100, 39);
    openScrollBar(inner, 2, 60, 10, 11, 1);
    EXPECT_EQ(topScrollBar(), &inner);
    EXPECT_EQ(inner.thumbLength, 7);
    EXPECT_EQ(inner.thumbOffset, 1);
    EXPECT_TRUE(hitsBar(2, 60));
    EXPECT_TRUE(hitsBar(BAR_ROW, BAR_COLUMN));  // the outer bar's zone stays active
    for (int r = BAR_ROW + 1; r < BAR_ROW + 20; ++r) writeChar(r, BAR_COLUMN, 'x');
    closeScrollBar();
    EXPECT_EQ(topScrollBar(), &outer);
    EXPECT_EQ(outer.thumbLength, 4);
    EXPECT_EQ(outer.thumbOffset, 7);
    EXPECT_EQ(getScrollBarPos(outer), 39);
    expectBarCells(BAR_ROW, BAR_COLUMN, 21, 7, 4);
    EXPECT_FALSE(hitsBar(2, 60));
    EXPECT_TRUE(hitsBar(BAR_ROW, BAR_COLUMN));
}

// Levels past the capacity are only counted; closing one leaves the levels below, their
// zones included, as they were.
TEST(ScrollBar, LevelsPastTheCapacityAreOnlyCounted) {
    resetAll(25, 80, false);
    ScrollBar bars[MAX_SCROLLBAR_LEVELS + 1];
    for (int i = 0; i < MAX_SCROLLBAR_LEVELS; ++i) openScrollBar(bars[i], 1, 2 * i, 21, 100, i);
    openScrollBar(bars[MAX_SCROLLBAR_LEVELS], 1, 70, 21, 100, 50);
    EXPECT_EQ(openScrollBarCount(), MAX_SCROLLBAR_LEVELS + 1);
    EXPECT_EQ(topScrollBar(), nullptr);
    EXPECT_FALSE(hitsBar(1, 70));
    onScrollBarClick();  // nothing to act on
    EXPECT_EQ(peekKey(), 0);
    EXPECT_FALSE(repeatRunning());
    closeScrollBar();
    EXPECT_EQ(topScrollBar(), &bars[MAX_SCROLLBAR_LEVELS - 1]);
    for (int i = 0; i < MAX_SCROLLBAR_LEVELS; ++i) EXPECT_TRUE(hitsBar(1, 2 * i)) << i;
    while (openScrollBarCount() > 0) closeScrollBar();
    EXPECT_FALSE(hitsBar(1, 0));
    EXPECT_EQ(keyBindingCount(), 0);
}

// A bar of 21 rows over 100 items at position 39: thumb rows 9 to 12 of rows 1 to 21.
ScrollBar testBar;
void openTestBar(int position = 39) {
    openScrollBar(testBar, BAR_ROW, BAR_COLUMN, 21, 100, position);
    ASSERT_EQ(testBar.thumbLength, 4);
}

void pointAt(int row, int column) {
    mouseRow = row * MOUSE_UNITS_PER_CELL;
    mouseColumn = column * MOUSE_UNITS_PER_CELL;
}

// Button 1 held, as the mouse reader saw it, off the bar: the click it queued is dropped.
void holdButton1() {
    openMouse();
    platform::memoryPushMouse(0x04, 24, 0);
    ASSERT_TRUE(waitFor([] { return mouseButtonsHeld() == 1 && peekKey() != 0; }));
    readKeyDefault();
}

// The key a click pushes, with the Shift of the click's own report; the repeat starts only
// while the button is still held, so a tap acts once.
TEST(ScrollBarMouse, ClickTurnsIntoKeyAndRepeatsOnlyWhileHeld) {
    struct Case {
        int row;
        int modifiers;
        KeyCode want;
    };
    const Case cases[] = {
        {1, 0, KEY_UP},           {1, 0x0002, KEY_SHIFT_UP}, {21, 0, KEY_DOWN},
        {21, 1, KEY_SHIFT_DOWN},  {21, 0x000C, KEY_DOWN},    {2, 0, KEY_PAGE_UP},
        {8, 0x0003, KEY_PAGE_UP}, {13, 0, KEY_PAGE_DOWN},    {20, 0, KEY_PAGE_DOWN},
    };
    for (bool held : {true, false}) {
        for (const Case& k : cases) {
            SCOPED_TRACE(testing::Message() << "row " << k.row << (held ? " held" : " tapped"));
            resetAll(25, 80, false);
            openTestBar();
            if (held) holdButton1();
            // The keyboard's Shift is not the click's.
            platform::memorySetShiftState(k.modifiers == 0 ? 0x0002 : 0);
            pointAt(k.row, BAR_COLUMN);
            mouseModifiers = k.modifiers;
            onScrollBarClick();
            EXPECT_EQ(peekKey(), k.want);
            EXPECT_EQ(repeatRunning(), held);
            stopRepeat();
        }
    }
}

TEST(ScrollBarMouse, ClickWithoutBarOrMouseDoesNothing) {
    resetAll(25, 80, false);
    ScrollBar fits;
    openScrollBar(fits, BAR_ROW, BAR_COLUMN, 21, 21, 0);
    pointAt(1, BAR_COLUMN);
    onScrollBarClick();
    onUpArrowHeld();
    onPageDownHeld();
    EXPECT_EQ(peekKey(), 0);
    EXPECT_FALSE(repeatRunning());
    closeScrollBar();

    // On the thumb with no mouse to poll the drag ends at its first poll.
    openTestBar();
    pointAt(10, BAR_COLUMN);
    onScrollBarClick();
    EXPECT_FALSE(testBar.dragActive);
    EXPECT_EQ(peekKey(), 0);
    EXPECT_EQ(getScrollBarPos(testBar), 39);
}

// On a fake clock: the drag polls the pointer every 30 ms, moves the thumb at the first
// poll that finds the pointer on another row, and ends at the first that finds the
// button released.
TEST(ScrollBarMouse, DragPollsThePointerEvery30Ms) {
    resetAll(25, 80, false);
    openMouse();
    openTestBar();
    platform::memoryPushMouse(0x04, 10, BAR_COLUMN);  // button 1 down on the thumb
    ASSERT_TRUE(waitFor([] { return peekKey() == KEY_SCROLLBAR_CLICK; }));
    fakeclock::install([](int poll) {
        if (poll == 2) platform::memoryPushMouse(0x02, 11, BAR_COLUMN);  // one row down
        if (poll == 4) {
            platform::memoryPushMouse(0, 11, BAR_COLUMN);
            EXPECT_TRUE(waitFor([] { return pollMouse() == 0; }));  // the reader has seen it
            platform::memoryPushKey(static_cast<uint16_t>(KEY_ESC));
        }
    });
    EXPECT_EQ(readKeyDefault(), KEY_SCROLLBAR_MOVED);
    EXPECT_EQ(fakeclock::sleepLog(), (std::vector<int>{30, 30, 30}));
    EXPECT_TRUE(testBar.dragActive);
    EXPECT_EQ(getScrollBarPos(testBar), 42);  // thumb offset 8 of 15 free rows
    EXPECT_EQ(readKeyDefault(), KEY_ESC);     // the drag resumes, and ends on the release
    fakeclock::uninstall();
    EXPECT_EQ(fakeclock::sleepLog(), (std::vector<int>{30, 30, 30, 30, 30}));
    EXPECT_FALSE(testBar.dragActive);
}

struct HeldCase {
    const char* name;
    KeyHandler handler;
    int position;
    int row, column;
    uint16_t shift;
    KeyCode wantPushed;  // 0: nothing
    bool wantRepeat;     // the repeat still runs afterwards
};

void PrintTo(const HeldCase& k, std::ostream* os) {
    *os << k.name;
}

class HeldButton : public ::testing::TestWithParam<HeldCase> {};

TEST_P(HeldButton, PushesWhileThePointerStaysOnItsPart) {
    const HeldCase& k = GetParam();
    resetAll(25, 80, false);
    openTestBar(k.position);
    holdButton1();
    platform::memorySetShiftState(k.shift);
    startRepeat(KEY_F9);  // stands for the held code; nothing reads it within 250 ms
    pointAt(k.row, k.column);
    k.handler();
    EXPECT_EQ(repeatRunning(), k.wantRepeat);
    stopRepeat();
    EXPECT_EQ(peekKey(), k.wantPushed);
}

// A repeat key read after the release (the release overtook it) ends the repeat and pushes
// nothing, with the pointer still on its part.
TEST(ScrollBarMouse, HeldHandlerAfterTheReleaseDoesNothing) {
    resetAll(25, 80, false);
    openTestBar();
    openMouse();
    startRepeat(KEY_F9);
    pointAt(21, BAR_COLUMN);
    onDownArrowHeld();
    EXPECT_FALSE(repeatRunning());
    EXPECT_EQ(peekKey(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Table, HeldButton,
    ::testing::Values(
        HeldCase{"upArrow", onUpArrowHeld, 39, 1, BAR_COLUMN, 0, KEY_UP, true},
        HeldCase{"upArrowShift", onUpArrowHeld, 39, 1, BAR_COLUMN, 2, KEY_SHIFT_UP, true},
        HeldCase{"upArrowAtTop", onUpArrowHeld, 0, 1, BAR_COLUMN, 0, 0, true},
        HeldCase{"upArrowLeftRow", onUpArrowHeld, 39, 2, BAR_COLUMN, 0, 0, false},
        HeldCase{"upArrowLeftColumn", onUpArrowHeld, 39, 1, BAR_COLUMN + 1, 0, 0, false},
        HeldCase{"downArrow", onDownArrowHeld, 39, 21, BAR_COLUMN, 0, KEY_DOWN, true},
        HeldCase{"downArrowShift", onDownArrowHeld, 39, 21, BAR_COLUMN, 1, KEY_SHIFT_DOWN, true},
        HeldCase{"downArrowAtEnd", onDownArrowHeld, 79, 21, BAR_COLUMN, 0, 0, true},
        HeldCase{"downArrowLeft", onDownArrowHeld, 39, 20, BAR_COLUMN, 0, 0, false},
        HeldCase{"pageUp", onPageUpHeld, 39, 2, BAR_COLUMN, 0, KEY_PAGE_UP, true},
        HeldCase{"pageUpLastRow", onPageUpHeld, 39, 8, BAR_COLUMN, 0, KEY_PAGE_UP, true},
        HeldCase{"pageUpReachedThumb", onPageUpHeld, 39, 9, BAR_COLUMN, 0, 0, false},
        HeldCase{"pageUpOnArrow", onPageUpHeld, 39, 1, BAR_COLUMN, 0, 0, false},
        HeldCase{"pageDown", onPageDownHeld, 39, 20, BAR_COLUMN, 0, KEY_PAGE_DOWN, true},
        HeldCase{"pageDownFirstRow", onPageDownHeld, 39, 13, BAR_COLUMN, 0, KEY_PAGE_DOWN, true},
        HeldCase{"pageDownReachedThumb", onPageDownHeld, 39, 12, BAR_COLUMN, 0, 0, false},
        HeldCase{"pageDownOnArrow", onPageDownHeld, 39, 21, BAR_COLUMN, 0, 0, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ScrollBarMouse, HeldButtonWaitsWhileAKeyIsPending) {
    resetAll(25, 80, false);
    openTestBar();
    holdButton1();
    queueKeys({KEY_ENTER});
    pointAt(21, BAR_COLUMN);
    onDownArrowHeld();
    EXPECT_EQ(readKeyDefault(), KEY_ENTER);
    EXPECT_EQ(peekKey(), 0);
}

}  // namespace
