// The scroll bar under a real mouse script: the browser runs on this thread while a
// script thread presses, moves and releases buttons through the mouse reader, covering
// held-arrow and track repeats and thumb drags.
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "widget_fixture.h"

using namespace widgettest;

namespace {

// A list of 21 lines from (0, 0), 30 wide: the bar stands in column 31, rows 1 to 21.
const ListPlace PLACE{0x1B, 0x70, 0, 0, 21, 30};
constexpr int BAR = 31;

constexpr uint16_t BUTTON1_DOWN = 0x04;
constexpr uint16_t BUTTON1_MOVE = 0x02;
constexpr uint16_t BUTTON2_DOWN = 0x10;

struct LoggedKey {
    KeyCode key;
    int lineCallsBefore;  // line texts fetched before the browser got this key
    // The list's bar when the browser got this key.
    bool dragActive;
    int thumbOffset;
};

std::mutex logMutex;
std::vector<LoggedKey> keyLog;
std::atomic<int> readsStarted{0};

KeyCode loggingRead() {
    ++readsStarted;
    KeyCode key = readKeyDefault();
    const ScrollBar* bar = topScrollBar();
    std::lock_guard lock(logMutex);
    keyLog.push_back({key, lineCalls, bar != nullptr && bar->dragActive,
                      bar != nullptr ? bar->thumbOffset : -1});
    return key;
}

// The bar as it stood when the browser got the key that ended its run.
LoggedKey lastKey() {
    std::lock_guard lock(logMutex);
    return keyLog.empty() ? LoggedKey{0, 0, false, -1} : keyLog.back();
}

int countKeys(KeyCode key) {
    std::lock_guard lock(logMutex);
    int n = 0;
    for (const LoggedKey& k : keyLog) n += k.key == key;
    return n;
}

void pause(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

class ScrollBarScript : public ::testing::Test {
  protected:
    void SetUp() override {
        resetAll(25, 80, false);
        {
            std::lock_guard lock(logMutex);
            keyLog.clear();
        }
        lineCalls = 0;
        openMouse();
    }
    void TearDown() override {
        getKeyHook = readKeyDefault;
        resetAll(25, 80);
    }

    // Runs the browser here and the script beside it; the script starts once the list
    // (and with it the bar's mouse zone) is up, and ends the run.
    template <typename Script>
    KeyCode run(int* current, int* top, Script script) {
        readsStarted = 0;
        std::thread scripted([&] {
            EXPECT_TRUE(waitFor([] { return readsStarted > 0; }));
            script();
        });
        getKeyHook = loggingRead;
        KeyCode result = browseAt(PLACE, current, top);
        getKeyHook = readKeyDefault;
        scripted.join();
        return result;
    }

    static void finish(int row, int column) {
        platform::memoryPushMouse(0, row, column);
        platform::memoryPushKey(static_cast<uint16_t>(KEY_ESC));
    }

    // Work done for the i-th key the browser received: line texts fetched until the next.
    static std::vector<int> lineCallsPerKey(KeyCode key) {
        std::lock_guard lock(logMutex);
        std::vector<int> calls;
        for (size_t i = 0; i + 1 < keyLog.size(); ++i) {
            if (keyLog[i].key == key) {
                calls.push_back(keyLog[i + 1].lineCallsBefore - keyLog[i].lineCallsBefore);
            }
        }
        return calls;
    }
};

TEST_F(ScrollBarScript, HeldDownArrowRepeatsUntilThePointerLeaves) {
    makeItems(100);
    int c = 0, t = 0;
    int stableBefore = -1, stableAfter = -2;
    KeyCode result = run(&c, &t, [&] {
        platform::memoryPushMouse(BUTTON1_DOWN, 21, BAR);
        EXPECT_TRUE(waitFor([] { return countKeys(KEY_DOWN) >= 4; }));
        platform::memoryPushMouse(BUTTON1_MOVE, 15, BAR);  // still held, off the arrow
        pause(200);
        stableBefore = countKeys(KEY_DOWN);
        pause(300);
        stableAfter = countKeys(KEY_DOWN);
        finish(15, BAR);
    });
    EXPECT_EQ(result, KEY_ESC);
    EXPECT_EQ(stableBefore, stableAfter);
    EXPECT_EQ(c, countKeys(KEY_DOWN));
    expectSameAsFreshPaint(PLACE, c, t);
}

TEST_F(ScrollBarScript, HeldUpArrowStopsOnRelease) {
    makeItems(100);
    int c = 50, t = 50;
    int stableBefore = -1, stableAfter = -2;
    run(&c, &t, [&] {
        platform::memoryPushMouse(BUTTON1_DOWN, 1, BAR);
        EXPECT_TRUE(waitFor([] { return countKeys(KEY_UP) >= 3; }));
        platform::memoryPushMouse(0, 1, BAR);
        pause(200);
        stableBefore = countKeys(KEY_UP);
        pause(300);
        stableAfter = countKeys(KEY_UP);
        finish(1, BAR);
    });
    EXPECT_EQ(stableBefore, stableAfter);
    EXPECT_EQ(c, 50 - countKeys(KEY_UP));
    EXPECT_EQ(t, c);
    expectSameAsFreshPaint(PLACE, c, t);
}

TEST_F(ScrollBarScript, HeldUpArrowPushesNothingAtTheTop) {
    makeItems(100);
    int c = 3, t = 3;
    int ups = -1;
    run(&c, &t, [&] {
        platform::memoryPushMouse(BUTTON1_DOWN, 1, BAR);
        EXPECT_TRUE(waitFor([] { return countKeys(KEY_UP) >= 3; }));
        pause(400);
        ups = countKeys(KEY_UP);
        finish(1, BAR);
    });
    EXPECT_EQ(ups, 3);
    EXPECT_EQ(c, 0);
    EXPECT_EQ(t, 0);
}

// Held on the track below the thumb, the list pages until the thumb reaches the pointer.
TEST_F(ScrollBarScript, HeldTrackPagesUntilTheThumbReachesThePointer) {
    makeItems(100);
    int c = 0, t = 0;
    int pages = -1;
    run(&c, &t, [&] {
        platform::memoryPushMouse(BUTTON1_DOWN, 15, BAR);
        EXPECT_TRUE(waitFor([] { return countKeys(KEY_PAGE_DOWN) >= 4; }));
        pause(400);
        pages = countKeys(KEY_PAGE_DOWN);
        finish(15, BAR);
    });
    EXPECT_EQ(pages, 4);
    EXPECT_EQ(t, 63);
    EXPECT_EQ(c, 83);
    EXPECT_EQ(lastKey().thumbOffset, 12);
    expectSameAsFreshPaint(PLACE, c, t);
}

// 26 items: a thumb of 15 rows (rows 2 to 16) with 4 free rows over 5 positions, so one
// row of drag is one line of list.
TEST_F(ScrollBarScript, ThumbDragFollowsThePointer) {
    makeItems(26);
    int c = 0, t = 0;
    int afterPastEnd = -1, afterOffColumn = -1;
    auto moved = [](int n) { return waitFor([n] { return countKeys(KEY_SCROLLBAR_MOVED) >= n; }); };
    KeyCode result = run(&c, &t, [&] {
        platform::memoryPushMouse(BUTTON1_DOWN, 5, BAR);  // grabbed 3 rows into the thumb
        pause(100);
        platform::memoryPushMouse(BUTTON1_MOVE, 6, BAR);  // one row: position 1
        EXPECT_TRUE(moved(1));
        platform::memoryPushMouse(BUTTON1_MOVE, 20, BAR);  // far past the end: position 5
        EXPECT_TRUE(moved(2));
        platform::memoryPushMouse(BUTTON1_MOVE, 12, BAR);  // back, but not past the end row
        pause(150);
        afterPastEnd = countKeys(KEY_SCROLLBAR_MOVED);
        platform::memoryPushMouse(BUTTON1_MOVE, 8, BAR);  // past it: position 4
        EXPECT_TRUE(moved(3));
        platform::memoryPushMouse(BUTTON1_MOVE, 3, BAR + 5);  // off the column: paused
        pause(150);
        afterOffColumn = countKeys(KEY_SCROLLBAR_MOVED);
        platform::memoryPushMouse(BUTTON1_MOVE, 9, BAR);  // back on it: position 5
        EXPECT_TRUE(moved(4));
        // Button 2 joins: the drag ends, and its click ends the run.
        platform::memoryPushMouse(BUTTON1_DOWN | BUTTON2_DOWN, 9, BAR);
        EXPECT_TRUE(
            waitFor([] { return countKeys(CLICK_BASE | CLICK_BUTTON1 | CLICK_BUTTON2) > 0; }));
        platform::memoryPushMouse(0, 9, BAR);
    });
    EXPECT_EQ(result, CLICK_BASE | CLICK_BUTTON1 | CLICK_BUTTON2);
    EXPECT_EQ(afterPastEnd, 2);
    EXPECT_EQ(afterOffColumn, 3);
    EXPECT_EQ(countKeys(KEY_SCROLLBAR_MOVED), 4);
    EXPECT_FALSE(lastKey().dragActive);
    EXPECT_EQ(t, 5);
    EXPECT_EQ(c, 5);
    // One-line moves fetch one or two lines; the jump of four repaints all 21.
    EXPECT_EQ(lineCallsPerKey(KEY_SCROLLBAR_MOVED), (std::vector<int>{2, 21, 1, 1}));
    expectSameAsFreshPaint(PLACE, c, t);
}

// The terminal goes away with the button still down: no release will ever come, so the
// drag ends with the keyboard, and the list with the failed read.
TEST_F(ScrollBarScript, ADragEndsWhenTheTerminalIsGone) {
    makeItems(100);
    int c = 0, t = 0;
    KeyCode result = run(&c, &t, [&] {
        platform::memoryPushMouse(BUTTON1_DOWN, 2, BAR);  // on the thumb, held
        pause(100);  // the drag polls the pointer meanwhile
        platform::endKeyboard();
    });
    EXPECT_EQ(result, KEY_FAILED);
}

TEST_F(ScrollBarScript, ReleaseEndsTheDragWithoutAFurtherMove) {
    makeItems(100);
    int c = 0, t = 0;
    int afterRelease = -1;
    KeyCode result = run(&c, &t, [&] {
        platform::memoryPushMouse(BUTTON1_DOWN, 2, BAR);  // on the thumb (rows 2 to 5)
        pause(100);
        platform::memoryPushMouse(BUTTON1_MOVE, 4, BAR);
        EXPECT_TRUE(waitFor([] { return countKeys(KEY_SCROLLBAR_MOVED) >= 1; }));
        platform::memoryPushMouse(0, 4, BAR);
        pause(100);
        platform::memoryPushMouse(0x01, 10, BAR);  // moving without a button
        pause(150);
        afterRelease = countKeys(KEY_SCROLLBAR_MOVED);
        platform::memoryPushKey(static_cast<uint16_t>(KEY_ESC));
    });
    EXPECT_EQ(result, KEY_ESC);
    EXPECT_EQ(afterRelease, 1);
    EXPECT_FALSE(lastKey().dragActive);
    // Offset 2 of 15 free rows: the nearest position is (79 × 2 + 7) / 15 = 11.
    EXPECT_EQ(t, 11);
    EXPECT_EQ(lastKey().thumbOffset, 2);
    expectSameAsFreshPaint(PLACE, c, t);
}

// Press and release queued back to back, as a terminal reports a tap in one read: one
// click's worth on each part of the bar, and nothing more however long one waits.
TEST_F(ScrollBarScript, TapActsOnceOnEachPart) {
    struct Case {
        const char* part;
        int row;
        KeyCode key;  // what the click pushes; 0 for the thumb, which only drags
        int wantC, wantT;
    };
    // 100 items from (50, 40): the thumb stands on rows 10 to 13.
    const Case cases[] = {
        {"up arrow", 1, KEY_UP, 49, 40},         {"down arrow", 21, KEY_DOWN, 51, 40},
        {"track above", 5, KEY_PAGE_UP, 40, 40}, {"track below", 17, KEY_PAGE_DOWN, 60, 40},
        {"thumb", 11, 0, 50, 40},
    };
    makeItems(100);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.part);
        SetUp();
        int c = 50, t = 40;
        int afterWait = -1;
        run(&c, &t, [&] {
            platform::memoryPushMouse(BUTTON1_DOWN, k.row, BAR);
            platform::memoryPushMouse(0, k.row, BAR);
            pause(500);  // twice the repeat's first delay
            afterWait = k.key != 0 ? countKeys(k.key) : 0;
            platform::memoryPushKey(static_cast<uint16_t>(KEY_ESC));
        });
        if (k.key != 0) {
            EXPECT_EQ(afterWait, 1);
        }
        EXPECT_EQ(countKeys(KEY_SCROLLBAR_MOVED), 0);
        EXPECT_EQ(c, k.wantC);
        EXPECT_EQ(t, k.wantT);
        EXPECT_FALSE(repeatRunning());
    }
}

}  // namespace
