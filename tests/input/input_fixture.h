// Shared set-up for the input tests: every input module back to its start values on a
// fresh memory console, and a bounded wait for what another thread does.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "input/handlers.h"
#include "input/keys.h"
#include "input/mouse.h"
#include "input/timing.h"
#include "input/zones.h"
#include "platform/kernel.h"
#include "platform/memory.h"
#include "support/wait.h"

namespace inputtest {

// With endWhenEmpty the keyboard fails once its script is used up; without it, an empty
// keyboard reads as nothing pending, so peekKey tells when a thread has queued a key.
inline void resetInput(bool endWhenEmpty = true) {
    resetMouseModule();
    resetKeyHandlers();
    resetInputClock();
    resetMouseZones();
    resetKeyQueue();
    platform::memoryInit(25, 80, endWhenEmpty);
}

class InputTest : public ::testing::Test {
  protected:
    void SetUp() override { resetInput(); }
    void TearDown() override { resetInput(); }
};

using support::waitFor;

inline void pushOne(KeyCode key) {
    const KeyCode keys[] = {key, 0};
    pushKeys(keys);
}

inline void pushAt(KeyCode key, int row, int column) {
    mouseRow = row;
    mouseColumn = column;
    pushOne(key);
}

// Reads every key waiting in the queue (the keyboard must be empty and not ended).
inline std::vector<KeyCode> drainQueue() {
    std::vector<KeyCode> keys;
    while (peekKey() != 0) keys.push_back(readKeyDefault());
    return keys;
}

}  // namespace inputtest
