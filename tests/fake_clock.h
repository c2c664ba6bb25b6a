// A clock for the timing tests: its sleeps and waits take no time. Each one is logged with
// the length asked for, and a step of the test runs in it, so a test sees the exact
// intervals and acts at a chosen poll. Sleeps may instead be held until the test lets
// them go (gated), to look at a thread between two of its sleeps.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

#include "input/keys.h"
#include "input/timing.h"
#include "platform/kernel.h"

namespace fakeclock {

// Given the number of the sleep or wait, from 0.
using Step = std::function<void(int index)>;

inline std::mutex mutex;
inline std::condition_variable_any changed;
inline std::vector<int> sleeps;  // lengths asked for, in order
inline std::vector<int> waits;
inline bool gated = false;
inline int released = 0;  // gated: sleeps 0 to released - 1 may return
inline Step sleepStep;
inline Step waitStep;

inline bool sleep(int ms) {
    std::unique_lock lock(mutex);
    int index = static_cast<int>(sleeps.size());
    sleeps.push_back(ms);
    changed.notify_all();
    if (gated) {
        // A stop request of the sleeping thread ends the sleep, as it does the real one.
        return changed.wait(lock, platform::currentStopToken(),
                            [index] { return released > index; });
    }
    Step step = sleepStep;
    lock.unlock();
    if (step) step(index);
    return true;
}

inline int waitForInput(int ms) {
    int index = 0;
    Step step;
    {
        std::lock_guard lock(mutex);
        index = static_cast<int>(waits.size());
        waits.push_back(ms);
        step = waitStep;
    }
    if (step) step(index);
    return peekKey();
}

// Puts the fake in place with an empty log. Install before the thread that sleeps starts.
inline void install(Step onSleep = {}, Step onWait = {}, bool gate = false) {
    {
        std::lock_guard lock(mutex);
        sleeps.clear();
        waits.clear();
        gated = gate;
        released = 0;
        sleepStep = std::move(onSleep);
        waitStep = std::move(onWait);
    }
    setInputClock(InputClock{sleep, waitForInput});
}

inline void installGated() {
    install({}, {}, true);
}

inline void uninstall() {
    resetInputClock();
}

inline std::vector<int> sleepLog() {
    std::lock_guard lock(mutex);
    return sleeps;
}
inline std::vector<int> waitLog() {
    std::lock_guard lock(mutex);
    return waits;
}

// Gated: waits (at most 3 s of real time) until sleep index has begun.
inline bool awaitSleep(int index) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(3),
                            [index] { return static_cast<int>(sleeps.size()) > index; });
}

// Gated: lets sleep index (and those before it) return.
inline void release(int index) {
    {
        std::lock_guard lock(mutex);
        released = index + 1;
    }
    changed.notify_all();
}

}  // namespace fakeclock
