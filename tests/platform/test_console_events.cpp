// The console core's events beyond plain keys and clicks: a resize read with the keys,
// wheel notches and modified clicks in the mouse queue, a tap whose press and release
// come in one read, and screens of any size.
#include <gtest/gtest.h>

#include <atomic>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "platform/backend.h"
#include "platform/console.h"
#include "platform/keydecoder.h"
#include "platform/memory.h"

using namespace platform;

namespace {

const uint16_t RESIZE = 0xFFFF;  // what no keyboard sends
const uint16_t ENDED = 0;        // the script is used up: the read failed

// Every keystroke the script holds now, as codes, up to the failed read.
std::vector<uint16_t> readAll() {
    std::vector<uint16_t> codes;
    Keystroke key;
    for (;;) {
        bool read = keyboardRead(key);
        if (!read) {
            codes.push_back(ENDED);
            return codes;
        }
        EXPECT_EQ(isResizeKeystroke(key), (key.scan << 8 | key.character) == RESIZE);
        codes.push_back(static_cast<uint16_t>(key.scan << 8 | key.character));
    }
}

void expectSize(int rows, int columns) {
    int r = 0, c = 0;
    videoMode(r, c);
    EXPECT_EQ(r, rows);
    EXPECT_EQ(c, columns);
}

// Whatever is queued now, without waiting.
std::vector<MouseEvent> drainMouse() {
    std::stop_source stopped;
    stopped.request_stop();
    std::vector<MouseEvent> events;
    MouseEvent event;
    while (mouseReadEvent(event, stopped.get_token())) events.push_back(event);
    return events;
}

std::atomic<int> arrivals{0};

}  // namespace

TEST(ConsoleResize, IsReadAfterTheKeysThatCameBeforeIt) {
    memoryInit(25, 80);
    memoryPushKey(0x1E61);
    memoryPushKey(0x3062);
    memoryResize(30, 100);
    memoryPushKey(0x2E63);
    Keystroke key;
    ASSERT_TRUE(keyboardRead(key));
    ASSERT_TRUE(keyboardRead(key));
    ASSERT_TRUE(keyboardRead(key));
    EXPECT_TRUE(isResizeKeystroke(key));
    expectSize(30, 100);
    EXPECT_EQ(readAll(), (std::vector<uint16_t>{0x2E63, ENDED}));

    // A full buffer keeps the next keys waiting in front of it: they come after the keys
    // in it and the resize, in order, none lost.
    memoryInit(25, 80);
    std::vector<uint16_t> expected;
    for (int i = 0; i < KEYBOARD_BUFFER_SIZE; ++i) {
        ASSERT_TRUE(memoryPushKey(static_cast<uint16_t>(0x1E61 + i)));
        expected.push_back(static_cast<uint16_t>(0x1E61 + i));
    }
    memoryResize(40, 90);
    expected.push_back(RESIZE);
    for (int i = 0; i < 3 * KEYBOARD_BUFFER_SIZE; ++i) {
        ASSERT_TRUE(memoryPushKey(static_cast<uint16_t>(0x2E00 + i)));
        expected.push_back(static_cast<uint16_t>(0x2E00 + i));
    }
    expected.push_back(ENDED);
    EXPECT_EQ(readAll(), expected);

    // The same size again is no resize; another size after one was read is another.
    memoryInit(25, 80);
    memoryResize(25, 80);
    EXPECT_EQ(readAll(), std::vector<uint16_t>{ENDED});
    memoryInit(25, 80);
    memoryResize(30, 90);
    EXPECT_EQ(readAll(), (std::vector<uint16_t>{RESIZE, ENDED}));
    memoryResize(31, 90);
    EXPECT_EQ(readAll(), (std::vector<uint16_t>{RESIZE, ENDED}));
}

TEST(ConsoleResize, AStormIsOneKeystrokeAndTheLastSizeIsTheOneToLayOut) {
    memoryInit(25, 80);
    for (int i = 0; i < 40; ++i) memoryResize(20 + i % 7, 60 + i);
    EXPECT_EQ(readAll(), (std::vector<uint16_t>{RESIZE, ENDED}));
    expectSize(24, 99);

    // Back where it began, the screen has still lost what lay outside the smaller sizes:
    // it must be laid out again all the same.
    memoryInit(25, 80);
    videoWriteChars(24, 79, "X", 1);
    memoryResize(10, 10);
    memoryResize(25, 80);
    EXPECT_EQ(memoryChar(24, 79), ' ');
    EXPECT_EQ(readAll(), (std::vector<uint16_t>{RESIZE, ENDED}));
}

TEST(ConsoleResize, WakesAReaderAndShowsInPeek) {
    memoryInit(25, 80, false);
    EXPECT_FALSE(keyboardPeek());
    arrivals = 0;
    keyboardSetArrivalListener([] { ++arrivals; });
    Keystroke key;
    std::thread reader([&key] { keyboardRead(key); });
    memoryResize(50, 132);
    reader.join();  // would hang if the resize did not wake it
    EXPECT_TRUE(isResizeKeystroke(key));
    EXPECT_EQ(arrivals.load(), 1);

    memoryResize(51, 132);
    EXPECT_TRUE(keyboardPeek());
    ASSERT_TRUE(keyboardRead(key));
    EXPECT_TRUE(isResizeKeystroke(key));
    EXPECT_FALSE(keyboardPeek());
    keyboardSetArrivalListener(nullptr);
}

TEST(ConsoleResize, AnySizeFromOneCellToTheCap) {
    struct Case {
        int rows, columns;  // asked for
        int wantRows, wantColumns;
    };
    const Case cases[] = {
        {1, 1, 1, 1},
        {200, 500, 200, 500},
        {100, 300, 100, 300},
        {5000, 0, MAX_SCREEN_ROWS, 1},
        {-3, 99999, 1, MAX_SCREEN_COLUMNS},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.rows) + "x" + std::to_string(c.columns));
        memoryInit(25, 80);
        memoryResize(c.rows, c.columns);
        expectSize(c.wantRows, c.wantColumns);
        // The last cell takes a write and nothing goes past it.
        videoWriteChars(c.wantRows - 1, c.wantColumns - 1, "ab", 2);
        EXPECT_EQ(memoryChar(c.wantRows - 1, c.wantColumns - 1), 'a');
        EXPECT_EQ(memoryRowText(c.wantRows - 1).size(), static_cast<size_t>(c.wantColumns));
    }
}

TEST(ConsoleMouse, WheelNotchesQueueWhateverTheMaskAndChangeNoButton) {
    memoryInit(25, 80);
    ASSERT_TRUE(mouseStartEvents());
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

    mouseStopEvents();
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
        ASSERT_TRUE(mouseStartEvents());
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
        mouseStopEvents();
    }
}
