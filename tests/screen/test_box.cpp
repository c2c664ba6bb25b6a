// Boxes: frame, interior, shadow and saved area, and how a box is pulled onto the screen.
#include "screen/box.h"

#include <algorithm>
#include <string>

#include "screen_fixture.h"

using screentest::cellAt;
using screentest::firstDifference;
using screentest::snapshot;

namespace {

class BoxTest : public screentest::ScreenTest {};

// Where a box lands on the screen, inclusive, and its shadow.
struct Expected {
    int top, left, bottom, right;
    bool sideShadow;  // columns right + 1 and right + 2 of rows top + 1 .. bottom
    int shadowRow;    // -1: no bottom shadow
    int shadowFirst, shadowLast;
};

// Checks every cell of the screen against the box's frame, interior and shadow; text is
// what the interior row shows from its first column (blanks when empty).
void expectBox(const platform::ScreenSnapshot& before, TextAttr attribute, const Expected& e,
               const std::string& text = "") {
    platform::ScreenSnapshot now = snapshot();
    for (int r = 0; r < now.rows; ++r) {
        for (int c = 0; c < now.columns; ++c) {
            uint16_t old = cellAt(before, r, c);
            uint16_t expected = old;
            bool inBox = r >= e.top && r <= e.bottom && c >= e.left && c <= e.right;
            if (inBox) {
                bool topRow = r == e.top, bottomRow = r == e.bottom;
                bool leftCol = c == e.left, rightCol = c == e.right;
                uint8_t ch = ' ';
                // Drawn top, sides, bottom, each left to right: later cells win in
                // boxes one row high or one column wide.
                if (bottomRow) {
                    ch = rightCol ? 0xBC : leftCol ? 0xC8 : 0xCD;
                } else if (topRow) {
                    ch = rightCol ? 0xBB : leftCol ? 0xC9 : 0xCD;
                } else if (leftCol || rightCol) {
                    ch = 0xBA;
                } else if (r == e.top + 1 && c - e.left - 1 < static_cast<int>(text.size())) {
                    ch = static_cast<uint8_t>(text[c - e.left - 1]);
                }
                expected = static_cast<uint16_t>((attribute << 8) | ch);
            }
            bool side =
                e.sideShadow && r > e.top && r <= e.bottom && c > e.right && c <= e.right + 2;
            bool below = r == e.shadowRow && c >= e.shadowFirst && c <= e.shadowLast;
            if (side || below) expected = static_cast<uint16_t>(0x0700 | (old & 0xFF));
            ASSERT_EQ(cellAt(now, r, c), expected) << "cell " << r << ", " << c;
        }
    }
}

TEST_F(BoxTest, PulledOntoTheScreen) {
    struct Case {
        const char* name;
        int row, column, height, width;
        Expected e;
    };
    const Case cases[] = {
        {"right edge on the last column", 5, 70, 4, 10, {5, 70, 8, 79, false, 9, 72, 79}},
        {"right edge on the second-to-last column", 5, 69, 4, 10, {5, 69, 8, 78, false, 9, 71, 78}},
        {"room for the side shadow exactly", 5, 68, 4, 10, {5, 68, 8, 77, true, 9, 70, 79}},
        {"wider than the screen", 5, 60, 4, 40, {5, 60, 8, 79, false, 9, 62, 79}},
        {"bottom edge on the last row", 21, 10, 4, 10, {21, 10, 24, 19, true, -1, 0, 0}},
        {"taller than the space below", 20, 10, 10, 10, {20, 10, 24, 19, true, -1, 0, 0}},
        {"negative position", -3, -5, 4, 10, {0, 0, 3, 9, true, 4, 2, 11}},
        {"start past the corner", 30, 90, 3, 5, {24, 79, 24, 79, false, -1, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        init(25, 80);
        drawBox(0x31, c.row, c.column, c.height, c.width);
        expectBox(before, 0x31, c.e);
        closeRegion();
        EXPECT_EQ(firstDifference(snapshot(), before), "");
    }
}

// Boxes under 2 × 2 have no edges to speak of; they must stay inside the area they save
// and give it back whole.
TEST_F(BoxTest, TinyBoxesStayInsideTheirArea) {
    struct Case {
        int row, column, height, width;
    };
    const Case cases[] = {{5, 5, 1, 1}, {5, 5, 0, -4}, {5, 5, 1, 6}, {5, 5, 6, 1}, {24, 79, 1, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.height << " x " << c.width);
        init(25, 80);
        drawBox(0x31, c.row, c.column, c.height, c.width);
        int height = std::max(c.height, 1), width = std::max(c.width, 1);
        platform::ScreenSnapshot now = snapshot();
        for (int r = 0; r < 25; ++r) {
            for (int col = 0; col < 80; ++col) {
                bool area = r >= c.row && r <= c.row + height && col >= c.column &&
                            col < c.column + width + 2;
                if (area) continue;
                ASSERT_EQ(cellAt(now, r, col), cellAt(before, r, col)) << r << ", " << col;
            }
        }
        closeRegion();
        EXPECT_EQ(firstDifference(snapshot(), before), "");
    }
}

TEST_F(BoxTest, OverlappingPopUpsRestoreInReverseOrder) {
    drawBox(0x31, 3, 10, 10, 40);
    platform::ScreenSnapshot afterFirst = snapshot();
    drawBox(0x4E, 8, 30, 3, 18);
    drawBox(0x70, 6, 5, 12, 20);
    closeRegion();
    closeRegion();
    EXPECT_EQ(firstDifference(snapshot(), afterFirst), "");
    closeRegion();
    EXPECT_EQ(firstDifference(snapshot(), before), "");
}

}  // namespace
