// Where windows stand on screens of any size: placeWindow's rule on a table of screens and
// windows, and a notice that is placed again when the screen changes its size.
#include <string>

#include "widget_fixture.h"
#include "widgets/messagebox.h"
#include "widgets/popup.h"

using namespace widgettest;

namespace {

TEST(PlaceWindow, KeepsItsPlaceAgainstTheCentreAndStaysOnTheScreen) {
    struct Case {
        const char* name;
        int rows, columns;
        int row, column, height, width;
        WindowPlace expected;
    };
    const Case cases[] = {
        {"80 x 25: where it is laid out", 25, 80, 7, 18, 13, 44, {7, 18}},
        {"80 x 25: the search prompt", 25, 80, 10, 4, 3, 71, {10, 4}},
        {"200 x 60: moved with the centre", 60, 200, 7, 18, 13, 44, {24, 78}},
        {"an odd difference rounds towards the layout", 26, 81, 10, 20, 4, 40, {10, 20}},
        {"one row and column fewer", 24, 79, 10, 20, 4, 40, {10, 20}},
        {"40 x 15: wider than the screen starts at its left edge", 15, 40, 7, 18, 13, 44, {2, 0}},
        {"40 x 15: a message box fits", 15, 40, 10, 30, 3, 22, {5, 10}},
        {"60 x 20: moved in from the left edge", 20, 60, 10, 4, 3, 71, {8, 0}},
        {"past the right and bottom edges: moved in", 25, 80, 20, 70, 10, 20, {15, 60}},
        {"moved in from the top and left edges", 12, 30, 2, 20, 5, 20, {0, 0}},
        {"a window just as large as the screen", 13, 44, 7, 18, 13, 44, {0, 0}},
        {"taller and wider than the screen", 12, 30, 5, 14, 14, 52, {0, 0}},
        {"1 x 1", 1, 1, 7, 18, 13, 44, {0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        resetAll(c.rows, c.columns);
        WindowPlace place = placeWindow(c.row, c.column, c.height, c.width);
        EXPECT_EQ(place.row, c.expected.row);
        EXPECT_EQ(place.column, c.expected.column);
    }
}

std::string textAt(int row, int column, int length) {
    return platform::memoryRowText(row).substr(static_cast<size_t>(column),
                                               static_cast<size_t>(length));
}

// A notice is a layer: drawn again after a resize, it stands where the new size places it.
TEST(PlaceWindow, ANoticeIsPlacedAgainAfterAResize) {
    resetAll(25, 80);
    noticeBox(0xF0, 10, 30, " Wait... ");
    EXPECT_EQ(platform::memoryChar(10, 30), 0xC9);
    EXPECT_EQ(textAt(11, 31, 9), " Wait... ");
    platform::memoryResize(60, 200);
    redrawLayers();
    EXPECT_EQ(platform::memoryChar(27, 90), 0xC9);
    EXPECT_EQ(textAt(28, 91, 9), " Wait... ");
    EXPECT_EQ(platform::memoryAttr(28, 91), 0xF0);
    platform::memoryResize(15, 40);
    redrawLayers();
    EXPECT_EQ(textAt(6, 11, 9), " Wait... ");
    closeRegion();
    EXPECT_EQ(openRegionCount(), 0);
}

// At 80 x 25 a notice too long for its place is moved in, whole, rather than cut.
TEST(PlaceWindow, ALongNoticeIsMovedInWhole) {
    resetAll(25, 80);
    noticeBox(0xF0, 10, 70, " Searching... ");
    EXPECT_EQ(platform::memoryChar(10, 64), 0xC9);
    EXPECT_EQ(textAt(11, 65, 14), " Searching... ");
    EXPECT_EQ(platform::memoryChar(10, 79), 0xBB);
    closeRegion();
}

}  // namespace
