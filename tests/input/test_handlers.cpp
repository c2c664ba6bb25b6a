// The key handler registry and the auto-repeat thread: its timing, its code, and stops
// that arrive while it pushes.
#include <algorithm>
#include <chrono>
#include <thread>

#include "fake_clock.h"
#include "input_fixture.h"

using inputtest::drainQueue;
using inputtest::waitFor;

namespace {

void handlerA() {}
void handlerB() {}

std::vector<KeyCode> boundCodes() {
    std::vector<KeyCode> codes;
    for (int i = 0; i < keyBindingCount(); ++i) codes.push_back(keyBindings()[i].code);
    return codes;
}

class HandlerTest : public inputtest::InputTest {};

TEST_F(HandlerTest, BindingsKeepTheirOrder) {
    for (KeyCode code : {'a', 'b', 'c'}) setKeyHandler(code, handlerA);
    setKeyHandler('b', nullptr);
    EXPECT_EQ(boundCodes(), (std::vector<KeyCode>{'a', 'c'}));
    setKeyHandler('b', handlerA);
    EXPECT_EQ(boundCodes(), (std::vector<KeyCode>{'a', 'c', 'b'}));
    setKeyHandler('a', handlerB);  // rebinding: same place, same count
    EXPECT_EQ(boundCodes(), (std::vector<KeyCode>{'a', 'c', 'b'}));
    EXPECT_EQ(findKeyHandler('a'), handlerB);
    setKeyHandler('z', nullptr);  // not bound: nothing
    EXPECT_EQ(keyBindingCount(), 3);
    EXPECT_EQ(findKeyHandler('z'), nullptr);
}

TEST_F(HandlerTest, HundredBindingsAtMost) {
    for (KeyCode code = 1; code <= MAX_KEY_HANDLERS + 1; ++code) setKeyHandler(code, handlerA);
    EXPECT_EQ(keyBindingCount(), MAX_KEY_HANDLERS);
    EXPECT_EQ(findKeyHandler(MAX_KEY_HANDLERS + 1), nullptr);
    inputtest::pushOne(MAX_KEY_HANDLERS + 1);
    EXPECT_EQ(readKeyDefault(), MAX_KEY_HANDLERS + 1);  // reaches the reader unchanged
}

class RepeatTest : public inputtest::InputTest {
  protected:
    void SetUp() override { inputtest::resetInput(false); }
};

// On a fake clock, gated: between two of the thread's sleeps the test reads what it has
// queued. Nothing before the first sleep of 250 ms, then one key after each of 33 ms.
TEST_F(RepeatTest, DelayThenSteadyRate) {
    fakeclock::installGated();
    startRepeat(0xBA2D);
    startRepeat(0xBA2E);  // already running: keeps its own code
    EXPECT_TRUE(repeatRunning());
    std::vector<std::vector<KeyCode>> queuedBeforeSleep;
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(fakeclock::awaitSleep(i));
        queuedBeforeSleep.push_back(drainQueue());
        fakeclock::release(i);
    }
    ASSERT_TRUE(fakeclock::awaitSleep(5));
    std::vector<KeyCode> afterLastSleep = drainQueue();
    stopRepeat();  // ends the sixth sleep
    EXPECT_FALSE(repeatRunning());
    fakeclock::uninstall();

    EXPECT_EQ(fakeclock::sleepLog(), (std::vector<int>{250, 33, 33, 33, 33, 33}));
    const std::vector<KeyCode> one{0xBA2D};
    EXPECT_EQ(queuedBeforeSleep, (std::vector<std::vector<KeyCode>>{{}, one, one, one, one}));
    EXPECT_EQ(afterLastSleep, one);
    EXPECT_EQ(peekKey(), 0);  // stopped means stopped
}

TEST_F(RepeatTest, ClicksAreReAimedAtTheZoneUnderThePointer) {
    openMouse();
    addMouseZone(10 * MOUSE_UNITS_PER_CELL, 0, 7, 7, 0xBA2C);
    platform::memoryPushMouse(0x01, 0, 10);  // the pointer stands on the zone
    startRepeat(KEY_CLICK);
    ASSERT_TRUE(waitFor([] { return peekKey() != 0; }));
    stopRepeat();
    EXPECT_EQ(readKeyDefault(), 0xBA2C);
    EXPECT_EQ(mouseColumn, 10 * MOUSE_UNITS_PER_CELL);
}

// Stops land at different moments of the thread's cycle; whatever it was doing, the queue
// afterwards holds whole keys only and takes its full capacity again.
TEST_F(RepeatTest, StopDuringPushesLeavesTheQueueWhole) {
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        startRepeat(0xBA2F);
        ASSERT_TRUE(waitFor([] { return peekKey() != 0; }));
        std::this_thread::sleep_for(std::chrono::milliseconds(i * 5));
        stopRepeat();
        std::vector<KeyCode> keys = drainQueue();
        EXPECT_FALSE(keys.empty());
        EXPECT_TRUE(std::all_of(keys.begin(), keys.end(), [](KeyCode k) { return k == 0xBA2F; }));
    }
    for (KeyCode k = 1; k <= KEY_QUEUE_SLOTS; ++k) inputtest::pushOne(k);
    std::vector<KeyCode> keys = drainQueue();
    ASSERT_EQ(keys.size(), static_cast<size_t>(KEY_QUEUE_SLOTS - 1));
    for (size_t i = 0; i < keys.size(); ++i) EXPECT_EQ(keys[i], static_cast<KeyCode>(i + 1));
}

// Pushes from the main thread, the repeat thread and the mouse reader at once, with
// repeated starts and stops from two threads.
TEST_F(RepeatTest, ProducersAndStopsRaceCleanly) {
    openMouse();
    std::thread clicker([] {
        for (int i = 0; i < 40; ++i) {
            platform::memoryPushMouse(0x04, 1, 1);  // the reader stops the repeat
            platform::memoryPushMouse(0, 1, 1);
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
        }
    });
    for (int i = 0; i < 40; ++i) {
        startRepeat(0xBA30);
        inputtest::pushOne('m');
        if (i % 3 == 0) stopRepeat();
        drainQueue();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    clicker.join();
    stopRepeat();
    EXPECT_FALSE(repeatRunning());
    drainQueue();
    inputtest::pushOne('e');
    EXPECT_EQ(drainQueue(), std::vector<KeyCode>{'e'});
}

}  // namespace
