// The traffic summary's window on a full and on a small screen, and through a change of the
// screen's size.
#include "viewer/summary.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "input/keys.h"
#include "screen/screen_fixture.h"
#include "support/logbuilder.h"
#include "support/sums.h"

namespace {

constexpr uint32_t T0 = 899510400;  // 1998-07-04 00:00:00 UTC

using support::summed;

class SummaryWindow : public screentest::ScreenTest {
  protected:
    void SetUp() override {
        ScreenTest::SetUp();
        setenv("TZ", "UTC", 1);
        tzset();
        keysRead = 0;
        seen = {};
        getKeyHook = [] {
            ++keysRead;
            seen = screentest::snapshot();
            return KEY_ESC;
        };
    }
    void TearDown() override {
        resetKeyQueue();
        ScreenTest::TearDown();
    }
    uint8_t charSeen(int row, int column) const {
        return static_cast<uint8_t>(screentest::cellAt(seen, row, column) & 0xFF);
    }
    uint8_t attrSeen(int row, int column) const {
        return static_cast<uint8_t>(screentest::cellAt(seen, row, column) >> 8);
    }
    std::string textSeen(int row, int column, int count) const {
        std::string text;
        for (int c = column; c < column + count; ++c) text += static_cast<char>(charSeen(row, c));
        return text;
    }
    // Shows the window, then checks that the key was read once and the screen is back.
    void show(const TrafficSummary& s) {
        showTrafficSummary(s);
        EXPECT_EQ(keysRead, 1);
        EXPECT_EQ(openRegionCount(), 0);
        EXPECT_EQ(screentest::firstDifference(screentest::snapshot(), before), "");
    }
    // The cells that may change: the box and its shadow.
    void expectUnchangedOutside(int top, int left, int bottom, int right) {
        for (int r = 0; r < seen.rows; ++r) {
            for (int c = 0; c < seen.columns; ++c) {
                if (r >= top && r <= bottom && c >= left && c <= right) continue;
                ASSERT_EQ(screentest::cellAt(seen, r, c), screentest::cellAt(before, r, c))
                    << r << ", " << c;
            }
        }
    }

    static inline int keysRead = 0;
    static inline platform::ScreenSnapshot seen;
};

TrafficSummary nodeSummary() {
    LogBuilder log;
    log.session(T0, fields([](SessionFields& f) { f.duration = 125, f.counts[4] = 3048; }));
    return summed(startNodeSummary(sessionRecord({})), log.bytes);
}

TEST_F(SummaryWindow, NodeWindowAt80x25) {
    show(nodeSummary());
    // 12 lines: rows 5 to 18, columns 12 to 67; the shadow below and to the right.
    EXPECT_EQ(charSeen(5, 12), 0xC9);
    EXPECT_EQ(charSeen(5, 67), 0xBB);
    EXPECT_EQ(charSeen(18, 12), 0xC8);
    EXPECT_EQ(charSeen(18, 67), 0xBC);
    for (int r = 5; r <= 18; ++r) ASSERT_EQ(attrSeen(r, 40), 0x31) << r;
    EXPECT_EQ(attrSeen(19, 40), 0x07);
    EXPECT_EQ(attrSeen(10, 68), 0x07);
    EXPECT_EQ(textSeen(6, 13, 54),
              std::string(19, ' ') + "2:5020/1@fidonet" + std::string(19, ' '));
    EXPECT_EQ(textSeen(10, 13, 26), " Speed        : 24 cps    ");
    EXPECT_EQ(textSeen(16, 13, 36), " First session: 1998-07-04 00:00:00 ");
    expectUnchangedOutside(5, 12, 19, 69);
}

TEST_F(SummaryWindow, LogWindowAt80x25) {
    LogBuilder log;
    log.session(T0, {}).other(T0, 100);
    show(summed(startLogSummary(), log.bytes));
    // 15 lines: rows 4 to 20.
    EXPECT_EQ(charSeen(4, 12), 0xC9);
    EXPECT_EQ(charSeen(20, 67), 0xBC);
    EXPECT_EQ(textSeen(5, 13, 54), std::string(22, ' ') + "Whole log" + std::string(23, ' '));
    EXPECT_EQ(textSeen(19, 14, 49), "Ver           0  Err           0  Unkn          1");
    expectUnchangedOutside(4, 12, 21, 69);
}

// On a small screen the box is placed for it: 17 rows move it up by 4 to rows 1 to 14, and
// 40 columns, too few for it, start it at column 0 and cut it at column 39. The text is cut
// inside the frame; no line runs on past the edge or onto another row.
TEST_F(SummaryWindow, SmallScreenCutsInsideTheFrame) {
    init(17, 40);
    show(nodeSummary());
    EXPECT_EQ(charSeen(1, 0), 0xC9);
    EXPECT_EQ(charSeen(1, 39), 0xBB);
    EXPECT_EQ(charSeen(14, 0), 0xC8);
    EXPECT_EQ(charSeen(14, 39), 0xBC);
    for (int r = 2; r < 14; ++r) ASSERT_EQ(charSeen(r, 39), 0xBA) << r;
    EXPECT_EQ(textSeen(7, 1, 26), " Bytes                    ");
    EXPECT_EQ(textSeen(8, 1, 26), " Netmail                  ");
    expectUnchangedOutside(1, 0, 15, 39);
}

TEST_F(SummaryWindow, TinyScreenWritesNothingOutside) {
    for (auto [rows, columns] : {std::pair{4, 10}, std::pair{1, 1}, std::pair{25, 13}}) {
        SCOPED_TRACE(std::to_string(rows) + "x" + std::to_string(columns));
        init(rows, columns);
        keysRead = 0;
        show(nodeSummary());
    }
}

// The screen shrinks while the window is open: it stands again at its place over the base
// drawn at the new size (a resize is no key to it), and closing it gives back that base.
TEST_F(SummaryWindow, StaysOpenThroughAResizeAndClosesOntoTheNewBase) {
    openLayer([](const void*) { writeCells(0x2042, 0, 0, 40 * 15); }, nullptr, 0);
    getKeyHook = [] {
        if (++keysRead == 1) {
            platform::resizeScreen(15, 40);
            return KEY_RESIZE;
        }
        seen = screentest::snapshot();
        return KEY_ESC;
    };
    showTrafficSummary(nodeSummary());
    EXPECT_EQ(keysRead, 2);
    EXPECT_EQ(charSeen(0, 0), 0xC9);
    EXPECT_EQ(charSeen(13, 39), 0xBC);
    EXPECT_EQ(textSeen(7, 1, 26), " Netmail                  ");
    EXPECT_EQ(charSeen(14, 0), 'B');
    platform::ScreenSnapshot base = screentest::snapshot();
    closeLayer();
    writeCells(0x2042, 0, 0, 40 * 15);
    EXPECT_EQ(screentest::firstDifference(base, screentest::snapshot()), "");
}

}  // namespace
