// The saved-region stack (what is saved, what is restored, the empty and full stack) and
// the cursor stack with hide and show.
#include "platform/console.h"
#include "screen/box.h"
#include "screen_fixture.h"

using screentest::firstDifference;
using screentest::snapshot;

namespace {

class RegionTest : public screentest::ScreenTest {
  protected:
    // Overwrites every cell of the screen with another pattern.
    static void scribble() {
        for (int r = 0; r < 25; ++r) writeCells(0x4E23, r, 0, 80);
    }
    // Whether (row, column) shows what it showed at the start.
    bool restored(int row, int column) const {
        return screentest::cellAt(snapshot(), row, column) ==
               screentest::cellAt(before, row, column);
    }
};

// After the region is opened the whole screen is overwritten; closing it must give back
// exactly the cells of the rectangle as cut to the screen, and touch nothing else.
TEST_F(RegionTest, RestoresExactlyTheRectangleOnTheScreen) {
    struct Case {
        const char* name;
        int row, column, rows, columns;
        int top, left, bottom, right;  // the cells restored, inclusive
    };
    const Case cases[] = {
        {"inside", 3, 10, 4, 20, 3, 10, 6, 29},
        {"past the right edge", 2, 75, 2, 10, 2, 75, 3, 79},
        {"below the last row", 23, 5, 5, 10, 23, 5, 24, 14},
        {"whole screen", 0, 0, 25, 80, 0, 0, 24, 79},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        init(25, 80);
        openRegion(c.row, c.column, c.rows, c.columns);
        EXPECT_EQ(openRegionCount(), 1);
        scribble();
        closeRegion();
        EXPECT_EQ(openRegionCount(), 0);
        for (int r = 0; r < 25; ++r) {
            for (int col = 0; col < 80; ++col) {
                bool inside = r >= c.top && r <= c.bottom && col >= c.left && col <= c.right;
                ASSERT_EQ(restored(r, col), inside) << "cell " << r << ", " << col;
            }
        }
    }
}

TEST_F(RegionTest, NestedRegionsCloseInReverseOrder) {
    openRegion(5, 5, 10, 30);
    writeCells(0x3041, 5, 5, 30);
    platform::ScreenSnapshot afterFirst = snapshot();
    openRegion(8, 20, 10, 30);
    writeCells(0x4042, 9, 20, 30);
    closeRegion();
    EXPECT_EQ(firstDifference(snapshot(), afterFirst), "");
    closeRegion();
    EXPECT_EQ(firstDifference(snapshot(), before), "");
}

TEST_F(RegionTest, CloseWithNothingOpenPrintsAndChangesNothing) {
    testing::internal::CaptureStdout();
    closeRegion();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "\nremenu error\n");
    EXPECT_EQ(firstDifference(snapshot(), before), "");
    EXPECT_EQ(openRegionCount(), 0);
}

// A push beyond the capacity is refused, and its close is a no-op, so every other open
// still meets its own close.
TEST_F(RegionTest, FullStackKeepsOpensAndClosesPaired) {
    for (int i = 0; i <= MAX_SAVED_REGIONS; ++i) {
        openRegion(i, 0, 1, 80);
        writeCells(0x4E30, i, 0, 80);
    }
    EXPECT_EQ(openRegionCount(), MAX_SAVED_REGIONS + 1);
    testing::internal::CaptureStdout();
    for (int i = 0; i <= MAX_SAVED_REGIONS; ++i) closeRegion();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    // Row 15 belonged to the refused open and keeps its new cells; the rest comes back.
    for (int r = 0; r < MAX_SAVED_REGIONS; ++r) EXPECT_TRUE(restored(r, 0)) << r;
    EXPECT_EQ(platform::memoryChar(MAX_SAVED_REGIONS, 0), 0x30);
    EXPECT_EQ(openRegionCount(), 0);
}

// Saved at 25 x 80, closed after the screen shrank to 20 x 70: what still lies on the
// screen comes back, cut at the new right edge; nothing runs on into the next row.
TEST_F(RegionTest, CloseAfterTheScreenShrankCutsAtTheNewEdges) {
    openRegion(15, 60, 8, 20);
    platform::resizeScreen(20, 70);
    for (int r = 0; r < 20; ++r) writeCells(0x4E23, r, 0, 70);
    closeRegion();
    for (int r = 0; r < 20; ++r) {
        for (int col = 0; col < 70; ++col) {
            bool inside = r >= 15 && col >= 60;
            ASSERT_EQ(restored(r, col), inside) << "cell " << r << ", " << col;
        }
    }
}

// ---- layers ----------------------------------------------------------------------------

// The base: every cell 'B' in the screen's size, so a cell of the old size shows.
void drawBase(const void*) {
    int rows = 0, columns = 0;
    getScreenSize(&rows, &columns, nullptr);
    for (int r = 0; r < rows; ++r) writeCells(0x2042, r, 0, columns);
}

struct Popup {
    int row, column;
    char mark;
};
void drawPopup(const void* context) {
    const auto& popup = *static_cast<const Popup*>(context);
    BoxPlace box = drawBox(0x31, popup.row, popup.column, 4, 30);
    char text[2] = {popup.mark, '\0'};
    writeInBox(box, box.row + 1, box.column + 1, text);
}

class LayerTest : public RegionTest {};

// Two pop-ups over the base; the screen shrinks and is drawn again. Each pop-up stands
// again at its place, cut at the new edges, and closing them gives back the base of the
// new size, then the user's screen below the base as far as it still fits.
TEST_F(LayerTest, RedrawnAtTheNewSizeAndClosedToTheNewLayout) {
    openRegion(0, 0, 25, 80);  // the user's screen, below every layer
    openLayer(drawBase, nullptr, 0);
    Popup first{5, 10, '1'};
    openLayer(drawPopup, &first, sizeof first);
    first.mark = 'x';  // the layer keeps its own copy
    Popup second{7, 50, '2'};
    openLayer(drawPopup, &second, sizeof second);
    EXPECT_EQ(openLayerCount(), 3);
    EXPECT_EQ(openRegionCount(), 3);

    platform::resizeScreen(12, 60);
    redrawLayers();
    EXPECT_EQ(openRegionCount(), 3);
    EXPECT_EQ(platform::memoryChar(5, 10), 0xC9);
    EXPECT_EQ(platform::memoryChar(6, 11), '1');
    EXPECT_EQ(platform::memoryChar(7, 50), 0xC9);
    EXPECT_EQ(platform::memoryChar(7, 59), 0xBB);  // cut at the right edge
    EXPECT_EQ(platform::memoryChar(8, 51), '2');
    drawBase(nullptr);
    platform::ScreenSnapshot base = snapshot();
    redrawLayers();

    closeRegion();  // the second pop-up's one region: its layer ends with it
    EXPECT_EQ(openLayerCount(), 2);
    closeLayer();
    EXPECT_EQ(openLayerCount(), 1);
    EXPECT_EQ(screentest::firstDifference(snapshot(), base), "");
    closeLayer();  // the base opened no region: it lasts until closed
    EXPECT_EQ(openLayerCount(), 0);
    EXPECT_EQ(openRegionCount(), 1);
    closeRegion();
    for (int r = 0; r < 12; ++r) {
        for (int col = 0; col < 60; ++col) ASSERT_TRUE(restored(r, col)) << r << ", " << col;
    }
}

class CursorTest : public screentest::ScreenTest {
  protected:
    static platform::CursorShape shape() {
        platform::CursorShape s;
        platform::videoGetCursorShape(s);
        return s;
    }
    static void expectShape(const platform::CursorShape& s, uint16_t start, uint16_t end,
                            uint16_t width, uint16_t attribute) {
        EXPECT_EQ(s.startLine, start);
        EXPECT_EQ(s.endLine, end);
        EXPECT_EQ(s.width, width);
        EXPECT_EQ(s.attribute, attribute);
    }
};

TEST_F(CursorTest, HideAndShowKeepTheShape) {
    platform::videoSetCursorShape(platform::CursorShape{2, 9, 1, 0});
    hideCursor();
    expectShape(shape(), 2, 9, 1, platform::CURSOR_HIDDEN);
    showCursor();
    expectShape(shape(), 2, 9, 1, 0x0E);
}

TEST_F(CursorTest, PopGivesBackPositionShapeAndVisibility) {
    for (bool hiddenAtStart : {false, true}) {
        SCOPED_TRACE(hiddenAtStart ? "hidden" : "visible");
        platform::videoSetCursorShape(platform::CursorShape{0, 7, 1, 0});
        if (hiddenAtStart) hideCursor();
        setCursorPos(12, 34);
        platform::CursorShape saved = shape();
        pushCursorState();
        setCursorPos(1, 2);
        if (hiddenAtStart)
            showCursor();
        else
            hideCursor();
        platform::videoSetCursorShape(platform::CursorShape{3, 4, 1, shape().attribute});
        popCursorState();
        int row = 0, column = 0;
        platform::videoGetCursorPos(row, column);
        EXPECT_EQ(row, 12);
        EXPECT_EQ(column, 34);
        expectShape(shape(), saved.startLine, saved.endLine, saved.width, saved.attribute);
    }
}

TEST_F(CursorTest, PopOnEmptyAndBeyondCapacityStaysPaired) {
    setCursorPos(3, 3);
    popCursorState();  // empty: nothing changes
    int row = 0, column = 0;
    platform::videoGetCursorPos(row, column);
    EXPECT_EQ(row, 3);

    pushCursorState();
    for (int i = 1; i <= MAX_CURSOR_STATES; ++i) {  // the last one is refused
        setCursorPos(i % 25, i);
        pushCursorState();
    }
    setCursorPos(20, 70);
    popCursorState();  // the refused push: no-op
    platform::videoGetCursorPos(row, column);
    EXPECT_EQ(column, 70);
    for (int i = 0; i < MAX_CURSOR_STATES; ++i) popCursorState();
    platform::videoGetCursorPos(row, column);
    EXPECT_EQ(row, 3);
    EXPECT_EQ(column, 3);
}

}  // namespace
