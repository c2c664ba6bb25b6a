// The console core's mouse events beyond plain clicks: wheel notches and modified clicks
// in the queue, and a tap whose press and release come in one read.
#include <gtest/gtest.h>

#include <stop_token>
#include <string>
#include <vector>

#include "platform/backend.h"
#include "platform/console.h"
#include "platform/keydecoder.h"
#include "platform/memory.h"

using namespace platform;

namespace {

// Whatever is queued now, without waiting.
std::vector<MouseEvent> drainMouse() {
    std::stop_source stopped;
    stopped.request_stop();
    std::vector<MouseEvent> events;
    MouseEvent event;
    while (mouseReadEvent(event, stopped.get_token())) events.push_back(event);
    return events;
}

}  // namespace

TEST(ConsoleMouse, WheelNotchesQueueWhateverTheMaskAndChangeNoButton) {
    memoryInit(25, 80);
    ASSERT_TRUE(mouseOpen());
    mouseSetEventMask(0);  // only changes of the buttons
    memoryPushMouse(0x04, 2, 3);
    // The source's state is overruled: a notch neither releases nor presses anything.
    MouseEvent notch{0x00, 5, 6, SHIFT_CTRL, MOUSE_WHEEL_DOWN};
    EXPECT_TRUE(memoryPushMouseEvent(notch));
    notch.state = 0x10;
    notch.wheel = MOUSE_WHEEL_UP;
    EXPECT_TRUE(memoryPushMouseEvent(notch));
    memoryPushMouseEvent(MouseEvent{0x00, 5, 6, SHIFT_ALT, 0});
    std::vector<MouseEvent> got = drainMouse();
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0].state, 0x04);
    EXPECT_EQ(got[1].state, 0x04);
    EXPECT_EQ(got[1].wheel, MOUSE_WHEEL_DOWN);
    EXPECT_EQ(got[1].modifiers, SHIFT_CTRL);
    EXPECT_EQ(got[1].row, 5);
    EXPECT_EQ(got[2].state, 0x04);
    EXPECT_EQ(got[2].wheel, MOUSE_WHEEL_UP);
    EXPECT_EQ(got[3].state, 0x00);  // the release is still a change
    EXPECT_EQ(got[3].wheel, 0);
    EXPECT_EQ(got[3].modifiers, SHIFT_ALT);

    // A full queue drops a notch rather than the event that tells the buttons.
    mouseSetEventMask(0x01);
    for (int i = 0; i < 64; ++i) memoryPushMouse(0x01, 1, i);
    EXPECT_FALSE(memoryPushMouseEvent(notch));
    got = drainMouse();
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.back().wheel, 0);
    EXPECT_EQ(got.back().column, 63);

    mouseClose();
    EXPECT_FALSE(memoryPushMouseEvent(notch));
}

namespace {

// What the terminal's input thread does with the decoder's events.
void toCore(const DecodedEvent& event, void*) {
    if (event.kind == DecodedKind::MOUSE) feedMouseEvent(event.mouse);
    if (event.kind == DecodedKind::SHIFT_STATE) setShiftStateWord(event.shiftState);
}

}  // namespace

// Press and release in one read reach the queue as two events in order, each with the
// modifiers its own report gave, though the shift-state word is clear again by then.
TEST(ConsoleMouse, TapInOneReadIsAPressThenARelease) {
    struct Case {
        const char* name;
        const char* bytes;
        uint16_t pressModifiers, releaseModifiers;
    };
    const Case cases[] = {
        {"plain", "\x1b[<0;80;23M\x1b[<0;80;23m", 0, 0},
        {"Alt", "\x1b[<8;80;23M\x1b[<8;80;23m", SHIFT_ALT, SHIFT_ALT},
        {"Shift let go between", "\x1b[<4;80;23M\x1b[<0;80;23m", SHIFT_LEFT, 0},
        {"Ctrl, legacy form", "\x1b[M\x30\x70\x37\x1b[M\x33\x70\x37", SHIFT_CTRL, SHIFT_CTRL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        memoryInit(25, 80);
        ASSERT_TRUE(mouseOpen());
        mouseSetEventMask(0);
        KeyDecoder decoder;
        decoderReset(decoder, DecoderOptions{});
        std::string bytes = c.bytes;
        decoderFeed(decoder, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), 0,
                    toCore, nullptr);
        EXPECT_EQ(shiftStateWord(), 0);
        std::vector<MouseEvent> got = drainMouse();
        ASSERT_EQ(got.size(), 2u);
        EXPECT_EQ(got[0].state, 0x04);  // button 1 down
        EXPECT_EQ(got[0].modifiers, c.pressModifiers);
        EXPECT_EQ(got[1].state, 0x00);
        EXPECT_EQ(got[1].modifiers, c.releaseModifiers);
        for (const MouseEvent& e : got) {
            EXPECT_EQ(e.row, 22);
            EXPECT_EQ(e.column, 79);
        }
        mouseClose();
    }
}
