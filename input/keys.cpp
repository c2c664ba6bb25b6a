// The queue of pending key codes that the mouse reader, the repeat thread and key
// handlers fill, and readKeyDefault, which every widget reaches through getKeyHook.
#include "input/keys.h"

#include <array>
#include <chrono>

#include "input/handlers.h"
#include "input/keystroke.h"
#include "input/mouse.h"
#include "input/timing.h"
#include "platform/console.h"
#include "platform/kernel.h"
#include "platform/keytables.h"

// The shift-state word is the console's, passed on unchanged.
static_assert(SHIFT_STATE_RIGHT_SHIFT == platform::SHIFT_RIGHT &&
              SHIFT_STATE_LEFT_SHIFT == platform::SHIFT_LEFT &&
              SHIFT_STATE_CTRL == platform::SHIFT_CTRL && SHIFT_STATE_ALT == platform::SHIFT_ALT &&
              SHIFT_STATE_SCROLL_LOCK == platform::SHIFT_SCROLL_LOCK &&
              SHIFT_STATE_INSERT == platform::SHIFT_INSERT);

// So are the codes of the keys both layers name.
namespace pc = platform::keytables;
static_assert(KEY_ESC == pc::PC_ESC.plain && KEY_BACKSPACE == pc::PC_BACKSPACE.plain &&
              KEY_TAB == pc::PC_TAB.plain && KEY_ENTER == pc::PC_ENTER.plain);
static_assert(KEY_F1 == pc::PC_F1.plain && KEY_F2 == pc::PC_F2.plain && KEY_F3 == pc::PC_F3.plain &&
              KEY_F4 == pc::PC_F4.plain && KEY_F5 == pc::PC_F5.plain && KEY_F6 == pc::PC_F6.plain &&
              KEY_F7 == pc::PC_F7.plain && KEY_F8 == pc::PC_F8.plain && KEY_F9 == pc::PC_F9.plain &&
              KEY_F10 == pc::PC_F10.plain);
static_assert(KEY_SHIFT_F1 == pc::PC_F1.shift && KEY_SHIFT_F7 == pc::PC_F7.shift &&
              KEY_SHIFT_F10 == pc::PC_F10.shift && KEY_CTRL_F1 == pc::PC_F1.ctrl &&
              KEY_CTRL_F10 == pc::PC_F10.ctrl && KEY_ALT_F1 == pc::PC_F1.alt &&
              KEY_ALT_F3 == pc::PC_F3.alt && KEY_ALT_F6 == pc::PC_F6.alt &&
              KEY_ALT_F7 == pc::PC_F7.alt && KEY_ALT_F10 == pc::PC_F10.alt);
static_assert(KEY_HOME == pc::PC_HOME.plain && KEY_UP == pc::PC_UP.plain &&
              KEY_PAGE_UP == pc::PC_PAGE_UP.plain && KEY_LEFT == pc::PC_LEFT.plain &&
              KEY_RIGHT == pc::PC_RIGHT.plain && KEY_END == pc::PC_END.plain &&
              KEY_DOWN == pc::PC_DOWN.plain && KEY_PAGE_DOWN == pc::PC_PAGE_DOWN.plain &&
              KEY_INSERT == pc::PC_INSERT.plain && KEY_DELETE == pc::PC_DELETE.plain);
static_assert(KEY_CTRL_END == pc::PC_END.ctrl && KEY_CTRL_PAGE_DOWN == pc::PC_PAGE_DOWN.ctrl &&
              KEY_CTRL_HOME == pc::PC_HOME.ctrl && KEY_CTRL_PAGE_UP == pc::PC_PAGE_UP.ctrl);

KeyReader getKeyHook = readKeyDefault;
std::atomic<int32_t> mouseRow{0};
std::atomic<int32_t> mouseColumn{0};
std::atomic<int32_t> mouseModifiers{0};
bool inKeyHandler = false;

namespace {

// The ring: one slot always stays free, so at most 63 keys wait. The slots are written
// under keyQueueLock; the indexes are atomic because peekKey reads them without it.
std::array<KeyCode, KEY_QUEUE_SLOTS> queuedKeys{};
std::array<int32_t, KEY_QUEUE_SLOTS> queuedRows{};
std::array<int32_t, KEY_QUEUE_SLOTS> queuedColumns{};
std::array<int32_t, KEY_QUEUE_SLOTS> queuedModifiers{};
std::atomic<int32_t> readIndex{0};
std::atomic<int32_t> writeIndex{0};

platform::Lock keyQueueLock;
platform::Event keyArrivedEvent;

// Keystrokes post the event too, so that a waiting reader notices typing at once rather
// than at the end of its wait slice.
void postKeyArrived() {
    keyArrivedEvent.post();
}
const bool arrivalListenerSet = (platform::keyboardSetArrivalListener(postKeyArrived), true);

// Holds keyQueueLock if it could be had within the time-out; the caller goes on either way.
struct QueueLock {
    bool held = keyQueueLock.acquire(LOCK_TIMEOUT_MS);
    QueueLock() = default;
    QueueLock(const QueueLock&) = delete;
    QueueLock& operator=(const QueueLock&) = delete;
    ~QueueLock() {
        if (held) keyQueueLock.release();
    }
};

int nextSlot(int index) {
    return (index + 1) % KEY_QUEUE_SLOTS;
}

bool queueEmpty() {
    return readIndex.load() == writeIndex.load();
}

// Only a text field takes a paste; anywhere else the whole paste is dropped as soon as
// anyone looks for input, so it never acts as keys (a pasted "q" would end the viewer).
std::atomic<bool> pasteAccepted{false};
bool lastKeyPasted = false;

void dropUnwantedPaste() {
    if (!pasteAccepted.load()) platform::keyboardDiscardPasted();
}

bool inputPending() {
    if (!queueEmpty()) return true;
    dropUnwantedPaste();
    return platform::keyboardPeek();
}

KeyCode takeQueuedKey() {
    QueueLock lock;
    int slot = readIndex.load();
    mouseRow = queuedRows[slot];
    mouseColumn = queuedColumns[slot];
    mouseModifiers = queuedModifiers[slot];
    KeyCode key = queuedKeys[slot];
    readIndex.store(nextSlot(slot));
    return key;
}

}  // namespace

KeyCode readKeyDefault() {
    for (;;) {
        // The pointer is shown only while we wait for input.
        if (!inputPending()) {
            showPointer();
            do {
                keyArrivedEvent.wait(INPUT_POLL_MS);
            } while (!inputPending());
            hidePointer();
        }
        keyArrivedEvent.reset();

        KeyCode key;
        lastKeyPasted = false;
        if (!queueEmpty()) {
            key = takeQueuedKey();
        } else {
            platform::Keystroke stroke;
            if (!platform::keyboardRead(stroke)) return KEY_FAILED;
            if (stroke.pasted && !pasteAccepted.load()) {
                // Came in after the look: goes the way of the rest of its paste.
                platform::keyboardDiscardPasted();
                continue;
            }
            lastKeyPasted = stroke.pasted;
            pollMouse();
            mouseModifiers = 0;
            key = keystrokeCode(stroke);
        }

        if (!inKeyHandler) {
            KeyHandler handler = findKeyHandler(key);
            if (handler != nullptr) {
                inKeyHandler = true;
                handler();
                inKeyHandler = false;
                continue;  // the key is consumed
            }
        }
        return key;
    }
}

int peekKey() {
    int slot = readIndex.load();
    if (slot != writeIndex.load()) return queuedKeys[slot];
    dropUnwantedPaste();
    return platform::keyboardPeek() ? 1 : 0;
}

bool acceptPastedKeys(bool accept) {
    return pasteAccepted.exchange(accept);
}

bool keyWasPasted() {
    return lastKeyPasted;
}

void discardPastedKeys() {
    platform::keyboardDiscardPasted();
}

bool inputEnded() {
    return platform::keyboardEnded();
}

void wakeKeyWait() {
    keyArrivedEvent.post();
}

int realWaitForInput(int ms) {
    if (int key = peekKey()) return key;
    if (keyArrivedEvent.wait(ms)) {
        int key = peekKey();
        // A post whose key was read meanwhile: clear it, or the next wait would not wait.
        if (key == 0) keyArrivedEvent.reset();
        return key;
    }
    return peekKey();
}

int getShiftState() {
    for (int i = 0; i < SHIFT_STATE_TRIES; ++i) {
        uint16_t state = 0;
        if (platform::keyboardShiftState(state)) return state;
        // A stop request of the calling thread ends the retries early.
        if (!platform::sleepMs(INPUT_POLL_MS)) break;
    }
    return -1;
}

namespace {

void queueBack(KeyCode key, int32_t row, int32_t column, int32_t modifiers) {
    QueueLock lock;
    int slot = writeIndex.load();
    if (nextSlot(slot) == readIndex.load()) return;  // full: dropped
    queuedRows[slot] = row;
    queuedColumns[slot] = column;
    queuedModifiers[slot] = modifiers;
    queuedKeys[slot] = key;
    writeIndex.store(nextSlot(slot));
}

}  // namespace

void pushKeyBack(KeyCode key) {
    queueBack(key, mouseRow, mouseColumn, mouseModifiers);
}

void pushMouseKey(KeyCode key, int row, int column, int modifiers) {
    queueBack(key, row * MOUSE_UNITS_PER_CELL, column * MOUSE_UNITS_PER_CELL, modifiers);
    keyArrivedEvent.post();
}

void pushKeyFront(KeyCode key) {
    {
        QueueLock lock;
        if (nextSlot(writeIndex.load()) == readIndex.load()) return;  // full: dropped
        int slot = (readIndex.load() + KEY_QUEUE_SLOTS - 1) % KEY_QUEUE_SLOTS;
        queuedRows[slot] = mouseRow;
        queuedColumns[slot] = mouseColumn;
        queuedModifiers[slot] = mouseModifiers;
        queuedKeys[slot] = key;
        readIndex.store(slot);
    }
    keyArrivedEvent.post();
}

void pushKeys(const KeyCode* keys) {
    if (keys == nullptr || keys[0] == 0) return;
    for (const KeyCode* key = keys; *key != 0; ++key) pushKeyBack(*key);
    keyArrivedEvent.post();
}

void resetKeyQueue() {
    {
        QueueLock lock;
        readIndex.store(0);
        writeIndex.store(0);
    }
    keyArrivedEvent.reset();
    getKeyHook = readKeyDefault;
    mouseRow = 0;
    mouseColumn = 0;
    mouseModifiers = 0;
    inKeyHandler = false;
    pasteAccepted.store(false);
    lastKeyPasted = false;
}
