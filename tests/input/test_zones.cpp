// Mouse zones: which clicks are translated, exclusive ends, levels and capacities.
#include "input_fixture.h"

namespace {

constexpr int U = MOUSE_UNITS_PER_CELL;

class ZoneTest : public inputtest::InputTest {
  protected:
    static KeyCode clickAt(KeyCode code, int row, int column) {
        mouseRow = row;
        mouseColumn = column;
        return translateClick(code);
    }
};

TEST_F(ZoneTest, TranslatesButtonOneClicksOnly) {
    EXPECT_EQ(clickAt(KEY_CLICK, 0, 0), KEY_CLICK);  // no zones at all
    EXPECT_EQ(clickAt(KEY_SHIFT_CLICK, 0, 0), KEY_CLICK);
    // A scroll-bar column: column 40, rows 2 to 6.
    addMouseZone(40 * U, 2 * U, 7, 5 * U - 1, 0xBA2C);
    struct Case {
        KeyCode code;
        int row, column;  // mouse units
        KeyCode expected;
    };
    const Case cases[] = {
        {KEY_CLICK, 2 * U, 40 * U, 0xBA2C},  // top cell
        {KEY_CLICK, 6 * U, 40 * U, 0xBA2C},  // bottom cell
        {KEY_SHIFT_CLICK, 4 * U, 40 * U, 0xBA2C},
        {KEY_CLICK, 4 * U, 41 * U, KEY_CLICK},        // next column
        {KEY_CLICK, 7 * U, 40 * U, KEY_CLICK},        // row below
        {KEY_CLICK, 1 * U, 40 * U, KEY_CLICK},        // row above
        {KEY_SHIFT_CLICK, 4 * U, 41 * U, KEY_CLICK},  // Shift lost outside every zone
        {KEY_CTRL_CLICK, 4 * U, 40 * U, KEY_CTRL_CLICK},
        {KEY_ALT_CLICK, 4 * U, 40 * U, KEY_ALT_CLICK},
        {0xC300, 4 * U, 40 * U, 0xC300},  // two buttons
        {KEY_CLICK | 0x01, 4 * U, 40 * U, KEY_CLICK | 0x01},
        {KEY_CLICK + 0x10000, 4 * U, 40 * U, KEY_CLICK + 0x10000},
        {KEY_ESC, 4 * U, 40 * U, KEY_ESC},
        {KEY_FAILED, 4 * U, 40 * U, KEY_FAILED},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(clickAt(c.code, c.row, c.column), c.expected)
            << std::hex << c.code << " at " << std::dec << c.row << ", " << c.column;
    }
}

TEST_F(ZoneTest, EndsAreExclusive) {
    addMouseZone(16, 24, 8, 8, 0xBA1C);
    EXPECT_EQ(clickAt(KEY_CLICK, 24, 16), 0xBA1C);
    EXPECT_EQ(clickAt(KEY_CLICK, 31, 23), 0xBA1C);
    EXPECT_EQ(clickAt(KEY_CLICK, 24, 24), KEY_CLICK);  // x = endX
    EXPECT_EQ(clickAt(KEY_CLICK, 32, 16), KEY_CLICK);  // y = endY
}

TEST_F(ZoneTest, LevelsStackAndTheEarlierZoneWins) {
    addMouseZone(0, 0, 80 * U, 25 * U, 0xBA2C);  // base level: the whole screen
    pushZoneLevel();
    addMouseZone(10 * U, 10 * U, U, U, 0xBA2D);
    addMouseZone(20 * U, 10 * U, U, U, 0xBA2E);
    EXPECT_EQ(clickAt(KEY_CLICK, 10 * U, 10 * U), 0xBA2C);  // lower level first

    resetMouseZones();
    addMouseZone(30 * U, 0, U, U, 0xBA30);  // base level
    pushZoneLevel();
    addMouseZone(10 * U, 10 * U, U, U, 0xBA2D);
    addMouseZone(10 * U, 10 * U, U, U, 0xBA2E);  // same level, later: never wins
    EXPECT_EQ(clickAt(KEY_CLICK, 10 * U, 10 * U), 0xBA2D);
    popZoneLevel();
    EXPECT_EQ(clickAt(KEY_CLICK, 10 * U, 10 * U), KEY_CLICK);  // popped zones are gone
    popZoneLevel();  // the base level stays, with its zone
    EXPECT_EQ(clickAt(KEY_CLICK, 0, 30 * U), 0xBA30);
    addMouseZone(50 * U, 0, U, U, 0xBA2F);  // reuses a popped entry
    EXPECT_EQ(clickAt(KEY_CLICK, 0, 50 * U), 0xBA2F);
    EXPECT_EQ(clickAt(KEY_CLICK, 10 * U, 10 * U), KEY_CLICK);
}

TEST_F(ZoneTest, CapacitiesAreSilent) {
    for (int i = 0; i < MAX_MOUSE_ZONES; ++i) addMouseZone(i * U, 0, U, U, 0xB000 + i);
    addMouseZone(0, U, U, U, 0xBA2C);  // the 65th: ignored
    EXPECT_EQ(clickAt(KEY_CLICK, U, 0), KEY_CLICK);
    EXPECT_EQ(clickAt(KEY_CLICK, 0, 63 * U), 0xB000 + 63);

    resetMouseZones();
    for (int i = 1; i < MAX_ZONE_LEVELS; ++i) pushZoneLevel();  // sixteen levels
    addMouseZone(0, 0, U, U, 0xBA2D);
    pushZoneLevel();  // a seventeenth: ignored, so the next zone joins the sixteenth
    addMouseZone(U, 0, U, U, 0xBA2E);
    popZoneLevel();
    EXPECT_EQ(clickAt(KEY_CLICK, 0, 0), KEY_CLICK);
    EXPECT_EQ(clickAt(KEY_CLICK, 0, U), KEY_CLICK);
}

}  // namespace
