// Key handlers bound to key codes, and the auto-repeat thread that keeps a held mouse
// button working: its code again after 250 ms, then every 33 ms, until stopped.
#include "input/handlers.h"

#include <array>
#include <atomic>
#include <mutex>

#include "input/mouse.h"
#include "input/timing.h"
#include "input/zones.h"
#include "platform/kernel.h"

namespace {

// Changed and searched on the main thread only.
std::array<KeyBinding, MAX_KEY_HANDLERS> bindings{};
int bindingCount = 0;

// startRepeat runs on the main thread, stopRepeat there and on the mouse reader; the
// mutex makes them exclusive. The repeat thread itself never takes it.
std::mutex repeatMutex;
platform::Thread repeatThread;
thread_local bool onRepeatThread = false;
// Set when stopRepeat is called on the repeat thread, which can't wait for itself.
std::atomic<bool> repeatSelfStop{false};

void repeatMain(std::stop_token stop, intptr_t argument) {
    onRepeatThread = true;
    platform::raiseThreadPriority();
    auto code = static_cast<KeyCode>(argument);
    // A stop ends the sleeps at once; one that arrives during a push lets the push
    // finish, so the queue stays whole and its lock free.
    if (!pauseMs(REPEAT_DELAY_MS)) return;
    while (!stop.stop_requested() && !repeatSelfStop.load()) {
        pollMouse();
        const KeyCode keys[] = {translateClick(code), 0};
        pushKeys(keys);
        if (!pauseMs(REPEAT_INTERVAL_MS)) return;
    }
}

}  // namespace

void setKeyHandler(KeyCode code, KeyHandler handler) {
    int i = 0;
    while (i < bindingCount && bindings[i].code != code) ++i;
    if (i == bindingCount) {
        if (handler == nullptr || bindingCount == MAX_KEY_HANDLERS) return;
        bindings[bindingCount++] = KeyBinding{code, handler};
    } else if (handler != nullptr) {
        bindings[i].handler = handler;
    } else {
        for (int j = i + 1; j < bindingCount; ++j) bindings[j - 1] = bindings[j];
        --bindingCount;
    }
}

KeyHandler findKeyHandler(KeyCode key) {
    for (int i = 0; i < bindingCount; ++i) {
        if (bindings[i].code == key) return bindings[i].handler;
    }
    return nullptr;
}

int keyBindingCount() {
    return bindingCount;
}
const KeyBinding* keyBindings() {
    return bindings.data();
}

namespace {

void startRepeatThread(KeyCode code, bool whileHeld) {
    if (onRepeatThread) return;  // the running thread keeps its own code
    std::lock_guard lock(repeatMutex);
    if (whileHeld && (mouseButtonsHeld() & 1) == 0) return;
    if (repeatThread.running()) {
        if (!repeatSelfStop.load()) return;
        platform::stopThread(repeatThread);  // it has stopped itself: collect it
    }
    repeatSelfStop.store(false);
    platform::startThread(repeatThread, repeatMain, code);
}

}  // namespace

void startRepeat(KeyCode code) {
    startRepeatThread(code, false);
}

void startHeldRepeat(KeyCode code) {
    startRepeatThread(code, true);
}

void stopRepeat() {
    if (onRepeatThread) {
        repeatSelfStop.store(true);
        return;
    }
    std::lock_guard lock(repeatMutex);
    platform::stopThread(repeatThread);
    repeatSelfStop.store(false);
}

bool repeatRunning() {
    if (onRepeatThread) return !repeatSelfStop.load();
    std::lock_guard lock(repeatMutex);
    return repeatThread.running() && !repeatSelfStop.load();
}

void resetKeyHandlers() {
    stopRepeat();
    bindingCount = 0;
}
