// The replaceable clock behind the timed waits of the input layer and the widgets.
#include "input/timing.h"

#include <atomic>

#include "input/keys.h"
#include "platform/kernel.h"

namespace {

// Atomic, because the repeat thread sleeps through the clock while a test swaps it.
std::atomic<bool (*)(int)> sleepFn{realSleep};
std::atomic<int (*)(int)> waitFn{realWaitForInput};

}  // namespace

bool realSleep(int ms) {
    return platform::sleepMs(ms);
}

void setInputClock(const InputClock& clock) {
    sleepFn.store(clock.sleep != nullptr ? clock.sleep : realSleep);
    waitFn.store(clock.waitForInput != nullptr ? clock.waitForInput : realWaitForInput);
}

void resetInputClock() {
    setInputClock(InputClock{realSleep, realWaitForInput});
}

bool pauseMs(int ms) {
    return sleepFn.load()(ms);
}

int waitForInput(int ms) {
    return waitFn.load()(ms);
}
