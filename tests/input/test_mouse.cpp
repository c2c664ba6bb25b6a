// The mouse reader on scripted events: click codes with the shift keys, releases, the
// drawn pointer and its hide count, windowed sessions and no mouse at all.
#include "input_fixture.h"

using inputtest::waitFor;

namespace {

// Scripted button and motion events go in through the memory backend, a reader in the background
// turns them into queued keys and a drawn pointer, and the tests look at the key queue, the screen
// attributes and the mouse position globals. Because the reader works on its own time, a result is
// either waited for or proved by a later click, whose key shows that the earlier events have been
// handled. Shift state and process type are set before the events or the open they should affect.
constexpr uint16_t B1_DOWN = 0x04;
constexpr uint16_t B2_DOWN = 0x10;
constexpr uint16_t B3_DOWN = 0x40;
constexpr uint16_t MOVE = 0x01;
// XOR with the mask draws the pointer and a second XOR removes it, so a hidden cell must read 0x07
// again.
constexpr uint8_t DRAWN = 0x07 ^ POINTER_XOR_MASK;

class MouseTest : public inputtest::InputTest {
  protected:
    // With false, reading an empty keyboard waits instead of failing, as a background reader needs
    // time to deliver.
    void SetUp() override { inputtest::resetInput(false); }

    // The next queued key, or 0 when none arrives in time.
    static KeyCode nextKey() {
        // Peeking first keeps a missing key from blocking the test inside readKeyDefault.
        if (!waitFor([] { return peekKey() != 0; })) return 0;
        return readKeyDefault();
    }
};

TEST_F(MouseTest, ClickCodesFromButtonsAndShiftKeys) {
    using platform::SHIFT_ALT;
    using platform::SHIFT_CTRL;
    using platform::SHIFT_LEFT;
    using platform::SHIFT_RIGHT;
    struct Case {
        uint16_t buttons;
        uint16_t shift;
        KeyCode expected;
    };
    // The plain codes add up in the high byte: 0xC0, plus 1, 2 or 4 for the buttons, 8 for Shift,
    // and 0x30 for Ctrl and Alt together. So button 2 with Shift is 0xC0 + 2 + 8 = 0xCA.
    const Case cases[] = {
        {B1_DOWN, 0, KEY_CLICK},
        {B1_DOWN, SHIFT_CTRL, KEY_CTRL_CLICK},
        {B1_DOWN, SHIFT_ALT, KEY_ALT_CLICK},
        {B1_DOWN, SHIFT_LEFT, KEY_CLICK},  // Shift click outside every zone
        {B2_DOWN, 0, KEY_ESC},
        {B3_DOWN, 0, KEY_F1},
        {B2_DOWN, SHIFT_RIGHT, 0xCA00},
        {B3_DOWN, SHIFT_CTRL | SHIFT_ALT, 0xF400},
        {B1_DOWN | B3_DOWN, 0, 0xC500},
        {0x02, 0, KEY_CLICK},          // motion with button 1 held counts as held
        {B1_DOWN, 0x0080, KEY_CLICK},  // Insert mode is no shift key
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.buttons << " shift " << c.shift);
        inputtest::resetInput(false);
        openMouse();
        platform::memorySetShiftState(c.shift);
        platform::memoryPushMouse(c.buttons, 7, 12);
        EXPECT_EQ(nextKey(), c.expected);
        // Reading the key also restores the position queued with it, here cell (7, 12) in mouse
        // units.
        EXPECT_EQ(mouseRow, 7 * MOUSE_UNITS_PER_CELL);
        EXPECT_EQ(mouseColumn, 12 * MOUSE_UNITS_PER_CELL);
    }
}

TEST_F(MouseTest, ShiftClickInAZoneGetsTheZoneCode) {
    // The arguments are x, y, width and height, so the click at column 12 falls exactly on the
    // zone's first x.
    addMouseZone(12 * MOUSE_UNITS_PER_CELL, 0, 7, 25 * MOUSE_UNITS_PER_CELL - 1, 0xBA2C);
    openMouse();
    platform::memorySetShiftState(platform::SHIFT_LEFT);
    platform::memoryPushMouse(B1_DOWN, 7, 12);
    EXPECT_EQ(nextKey(), 0xBA2C);
}

TEST_F(MouseTest, SecondButtonWhileFirstHeldAndReleasesGiveNoKey) {
    openMouse();
    platform::memoryPushMouse(B1_DOWN, 1, 1);
    EXPECT_EQ(nextKey(), KEY_CLICK);
    EXPECT_EQ(pollMouse(), 1);
    platform::memoryPushMouse(B1_DOWN | B2_DOWN, 1, 1);
    EXPECT_EQ(nextKey(), 0xC300);
    EXPECT_EQ(pollMouse(), 3);

    // The repeat queues nothing during its first 250 ms. The final empty-queue check relies on
    // both releases stopping it within that time.
    startRepeat(0xBA2D);
    // Button 2 stays down, yet losing one button is enough to stop the repeat.
    platform::memoryPushMouse(B2_DOWN, 1, 1);  // button 1 released
    EXPECT_TRUE(waitFor([] { return !repeatRunning(); }));
    startRepeat(0xBA2D);
    platform::memoryPushMouse(0, 1, 1);  // all released
    EXPECT_TRUE(waitFor([] { return !repeatRunning(); }));
    EXPECT_EQ(pollMouse(), 0);
    // A move without buttons gives no key either; a last click shows that nothing was
    // queued in between.
    platform::memoryPushMouse(MOVE, 2, 2);
    platform::memoryPushMouse(B3_DOWN, 2, 2);
    EXPECT_EQ(nextKey(), KEY_F1);
    EXPECT_EQ(peekKey(), 0);
}

TEST_F(MouseTest, PointerFollowsTheMouseWhileShown) {
    openMouse();
    EXPECT_EQ(platform::memoryAttr(0, 0), 0x07);  // starts hidden
    showPointer();
    EXPECT_EQ(platform::memoryAttr(0, 0), DRAWN);
    platform::memoryPushMouse(MOVE, 5, 10);
    EXPECT_TRUE(waitFor([] { return platform::memoryAttr(5, 10) == DRAWN; }));
    // No wait is needed here: the old cell must already be restored once the new one is drawn.
    EXPECT_EQ(platform::memoryAttr(0, 0), 0x07);

    hidePointer();
    EXPECT_EQ(platform::memoryAttr(5, 10), 0x07);
    platform::memoryPushMouse(MOVE, 7, 7);  // moves the cell, draws nothing
    platform::memoryPushMouse(B1_DOWN, 7, 7);
    EXPECT_EQ(nextKey(), KEY_CLICK);  // by now the move is done
    EXPECT_EQ(platform::memoryAttr(7, 7), 0x07);
    EXPECT_EQ(platform::memoryAttr(5, 10), 0x07);
    showPointer();
    EXPECT_EQ(platform::memoryAttr(7, 7), DRAWN);
}

TEST_F(MouseTest, HideCountNests) {
    openMouse();
    showPointer();
    // If this call took the count to -1, the two hides below would leave 1 and the next single
    // show would already draw.
    showPointer();  // already 0: nothing
    EXPECT_EQ(platform::memoryAttr(0, 0), DRAWN);
    hidePointer();
    hidePointer();
    EXPECT_EQ(platform::memoryAttr(0, 0), 0x07);
    showPointer();
    EXPECT_EQ(platform::memoryAttr(0, 0), 0x07);
    showPointer();
    EXPECT_EQ(platform::memoryAttr(0, 0), DRAWN);
    hidePointer();
    EXPECT_EQ(platform::memoryAttr(0, 0), 0x07);
}

TEST_F(MouseTest, WindowedSessionDrawsNoPointer) {
    platform::setProcessType(platform::PROCESS_WINDOWED);
    openMouse();
    EXPECT_EQ(windowedSession, 1);
    showPointer();
    EXPECT_EQ(platform::memoryAttr(0, 0), 0x07);
    EXPECT_FALSE(platform::memoryPushMouse(MOVE, 5, 5));  // motion is not asked for
    platform::memoryPushMouse(B1_DOWN, 3, 4);
    EXPECT_EQ(nextKey(), KEY_CLICK);
    EXPECT_EQ(mouseRow, 3 * MOUSE_UNITS_PER_CELL);
    EXPECT_EQ(mouseColumn, 4 * MOUSE_UNITS_PER_CELL);
    hidePointer();
    // These are the start cell, the refused move and the click, the places where a pointer could
    // have been left.
    for (auto [row, column] : {std::pair{0, 0}, {5, 5}, {3, 4}}) {
        EXPECT_EQ(platform::memoryAttr(row, column), 0x07);
    }
}

TEST_F(MouseTest, NoMouse) {
    platform::memorySetMouseAvailable(false);
    openMouse();
    EXPECT_EQ(mouseAvailable, 0);
    // Nonzero values make it visible if the poll overwrites the position, even with zeros.
    mouseRow = 16;
    mouseColumn = 24;
    EXPECT_EQ(pollMouse(), 0);
    EXPECT_EQ(mouseRow, 16);
    EXPECT_EQ(mouseColumn, 24);
    showPointer();
    EXPECT_EQ(platform::memoryAttr(0, 0), 0x07);
    openMouse();  // stays without a mouse
    EXPECT_EQ(pollMouse(), 0);
}

TEST_F(MouseTest, PollReadsThePresentPosition) {
    openMouse();
    platform::memoryPushMouse(MOVE, 9, 33);
    // The move queues no key, so the position can only come from pollMouse, called again until the
    // event has taken effect.
    EXPECT_TRUE(waitFor([] {
        pollMouse();
        return mouseRow == 9 * MOUSE_UNITS_PER_CELL && mouseColumn == 33 * MOUSE_UNITS_PER_CELL;
    }));
}

}  // namespace
