// The key queue (order, positions, capacity), readKeyDefault's key codes and its handler
// dispatch, peekKey and the shift state.
#include <thread>
#include <vector>

#include "input/keystroke.h"
#include "input_fixture.h"

using inputtest::pushAt;
using inputtest::pushOne;

namespace {

class KeyQueueTest : public inputtest::InputTest {};

TEST_F(KeyQueueTest, FrontAndBackOrderWithTheirPositions) {
    pushAt('c', 8, 16);
    mouseRow = 24;
    mouseColumn = 32;
    pushKeyFront('a');
    mouseRow = 40;
    mouseColumn = 48;
    pushKeyFront('b');
    mouseRow = 0;
    mouseColumn = 0;
    struct Expect {
        KeyCode key;
        int row, column;
    };
    for (Expect e : {Expect{'b', 40, 48}, Expect{'a', 24, 32}, Expect{'c', 8, 16}}) {
        EXPECT_EQ(readKeyDefault(), e.key);
        EXPECT_EQ(mouseRow, e.row);
        EXPECT_EQ(mouseColumn, e.column);
    }
    EXPECT_EQ(readKeyDefault(), KEY_FAILED);  // queue empty, scripted keyboard used up
}

TEST_F(KeyQueueTest, HoldsSixtyThreeKeys) {
    inputtest::resetInput(false);
    for (KeyCode k = 1; k <= 63; ++k) pushOne(k);
    pushOne(100);       // dropped
    pushKeyFront(101);  // dropped
    EXPECT_EQ(peekKey(), 1);
    EXPECT_EQ(readKeyDefault(), 1);
    pushKeyFront(102);  // fits again
    pushOne(103);       // full again: dropped
    std::vector<KeyCode> expected{102};
    for (KeyCode k = 2; k <= 63; ++k) expected.push_back(k);
    EXPECT_EQ(inputtest::drainQueue(), expected);
}

TEST_F(KeyQueueTest, PushKeysTakesTheListUpToItsEnd) {
    inputtest::resetInput(false);
    const KeyCode none[] = {0, 'x'};
    pushKeys(none);
    EXPECT_EQ(peekKey(), 0);
    const KeyCode three[] = {'x', KEY_F3, 'y', 0, 'z'};
    pushKeys(three);
    EXPECT_EQ(inputtest::drainQueue(), (std::vector<KeyCode>{'x', KEY_F3, 'y'}));
}

TEST_F(KeyQueueTest, PeekSeesAKeystrokeWithoutTakingIt) {
    inputtest::resetInput(false);
    EXPECT_EQ(peekKey(), 0);
    platform::memoryPushKey(KEY_F3);
    EXPECT_EQ(peekKey(), 1);
    EXPECT_EQ(peekKey(), 1);
    EXPECT_EQ(readKeyDefault(), KEY_F3);
    pushOne(KEY_ESC);
    EXPECT_EQ(peekKey(), KEY_ESC);  // the queue before the keyboard
}

TEST_F(KeyQueueTest, KeystrokeCodes) {
    using platform::SHIFT_CTRL;
    using platform::SHIFT_LEFT;
    using platform::SHIFT_RIGHT;
    struct Case {
        uint16_t code;
        uint16_t shift;
        KeyCode expected;
    };
    const Case cases[] = {
        {0x1C0D, 0, KEY_ENTER},                 // main Enter
        {0xE00D, 0, KEY_ENTER},                 // keypad Enter
        {0x48E0, 0, KEY_UP},                    // grey Up
        {0x4800, 0, KEY_UP},                    // keypad Up
        {0x48E0, SHIFT_LEFT, KEY_SHIFT_UP},     // Shift + grey Up
        {0x5000, SHIFT_RIGHT, KEY_SHIFT_DOWN},  // Shift + keypad Down
        {0x4BE0, SHIFT_LEFT | SHIFT_CTRL, KEY_SHIFT_LEFT},
        {0x4DE0, SHIFT_CTRL, KEY_RIGHT},  // Ctrl alone adds nothing
        {0x4838, SHIFT_LEFT, 0x4838},     // a character: unchanged
        {0x47E0, SHIFT_LEFT, KEY_HOME},   // not an arrow
        {0x00E0, 0, 0x00E0},              // character 0xE0 without scan code
        {0x2D00, 0, KEY_ALT_X},
    };
    for (const Case& c : cases) {
        inputtest::resetInput();
        platform::memoryPushKey(c.code, c.shift);
        EXPECT_EQ(readKeyDefault(), c.expected) << std::hex << c.code << " shift " << c.shift;
    }
}

// The same codes at compile time: keystrokeCode is what readKeyDefault makes of them.
constexpr KeyCode codeOf(uint16_t code, uint16_t shift) {
    platform::Keystroke stroke;
    stroke.character = static_cast<uint8_t>(code & 0xFF);
    stroke.scan = static_cast<uint8_t>(code >> 8);
    stroke.shiftState = shift;
    return keystrokeCode(stroke);
}
static_assert(codeOf(0xE00D, 0) == KEY_ENTER);
static_assert(codeOf(0x48E0, platform::SHIFT_LEFT) == KEY_SHIFT_UP);
static_assert(codeOf(0x4DE0, platform::SHIFT_CTRL) == KEY_RIGHT);
static_assert(codeOf(0x00E0, 0) == 0x00E0);
static_assert(codeOf(platform::KEYSTROKE_RESIZE, 0) == KEY_RESIZE);

TEST_F(KeyQueueTest, KeystrokeTakesThePointerPosition) {
    openMouse();
    platform::memoryPushMouse(0x01, 4, 9);  // the pointer now stands at (4, 9)
    platform::memoryPushKey('a');
    EXPECT_EQ(readKeyDefault(), 'a');
    EXPECT_EQ(mouseRow, 4 * MOUSE_UNITS_PER_CELL);
    EXPECT_EQ(mouseColumn, 9 * MOUSE_UNITS_PER_CELL);
}

int handlerCalls = 0;
KeyCode nestedKey = 0;
void countCall() {
    ++handlerCalls;
}
void readNested() {
    ++handlerCalls;
    nestedKey = getKeyHook();
}

TEST_F(KeyQueueTest, BoundKeysRunTheirHandlerInstead) {
    handlerCalls = 0;
    setKeyHandler(0xBA2C, countCall);
    pushOne(0xBA2C);
    platform::memoryPushKey(0xBA2C & 0xFFFF);  // a keyboard key is dispatched too
    platform::memoryPushKey('q');
    EXPECT_EQ(readKeyDefault(), 'q');
    EXPECT_EQ(handlerCalls, 2);
    EXPECT_FALSE(inKeyHandler);
}

TEST_F(KeyQueueTest, NestedReadDuringAHandlerReturnsBoundKeys) {
    handlerCalls = 0;
    nestedKey = 0;
    setKeyHandler(KEY_F5, readNested);
    for (KeyCode k : {KEY_F5, KEY_F5, KEY_F6}) pushOne(k);
    EXPECT_EQ(readKeyDefault(), KEY_F6);
    EXPECT_EQ(handlerCalls, 1);
    EXPECT_EQ(nestedKey, KEY_F5);
}

TEST_F(KeyQueueTest, FailedReadRunsNoHandlerAndPollsNoMouse) {
    handlerCalls = 0;
    setKeyHandler(KEY_FAILED, countCall);
    openMouse();
    platform::memoryPushMouse(0x01, 4, 9);
    mouseRow = 123;
    mouseColumn = 456;
    EXPECT_EQ(readKeyDefault(), KEY_FAILED);
    EXPECT_EQ(handlerCalls, 0);
    EXPECT_EQ(mouseRow, 123);
    EXPECT_EQ(mouseColumn, 456);
}

// While readKeyDefault waits, the pointer is drawn; it is gone again when the key is read.
TEST_F(KeyQueueTest, PointerShownOnlyWhileWaiting) {
    inputtest::resetInput(false);
    openMouse();
    ASSERT_EQ(platform::memoryAttr(0, 0), 0x07);
    bool drawn = false;
    std::thread typist([&drawn] {
        drawn = inputtest::waitFor([] { return platform::memoryAttr(0, 0) == (0x07 ^ 0x7F); });
        platform::memoryPushKey('k');  // noticed within a wait slice: the keyboard posts nothing
    });
    KeyCode key = readKeyDefault();
    typist.join();
    EXPECT_TRUE(drawn);
    EXPECT_EQ(key, 'k');
    EXPECT_EQ(platform::memoryAttr(0, 0), 0x07);
}

TEST_F(KeyQueueTest, ShiftState) {
    platform::memorySetShiftState(0x0085);
    EXPECT_EQ(getShiftState(), 0x0085);
    platform::memoryFailShiftState(true);
    EXPECT_EQ(getShiftState(), -1);  // after its retries
}

}  // namespace

namespace {

// A reader waiting for input wakes when a keystroke arrives, not at the end of its wait:
// with a minute-long wait, only the wake-up can end it within the bound.
TEST_F(KeyQueueTest, TypingWakesAWaitingReader) {
    inputtest::resetInput(false);
    EXPECT_EQ(waitForInput(1), 0);
    std::thread typist([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        platform::memoryPushKey(KEY_F3);
    });
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(waitForInput(60000), 1);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    typist.join();
    EXPECT_EQ(readKeyDefault(), KEY_F3);
}

}  // namespace
