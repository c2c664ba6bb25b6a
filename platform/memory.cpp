// The memory backend: drives the console core by script, for tests.
#include "platform/memory.h"

#include <deque>
#include <mutex>

#include "platform/backend.h"
#include "platform/kernel.h"

namespace platform {
namespace {

// Keystrokes that found the keyboard buffer full, as a terminal keeps them in its own
// buffer until the program reads on. The mutex makes "refused, so it waits" one step
// against the reader's refill.
std::mutex waitingMutex;
std::deque<Keystroke> waitingKeys;

// Feeds waiting keys oldest first and stops at the first one refused, which stays at the front, so
// typing order survives. It locks waitingMutex, which isn't recursive: a thread already holding it
// must not call this.
void refillKeyboard() {
    std::lock_guard lock(waitingMutex);
    while (!waitingKeys.empty() && feedKeystroke(waitingKeys.front())) waitingKeys.pop_front();
}

}  // namespace

void memoryInit(int rows, int columns, bool endWhenEmpty) {
    {
        // The inner scope releases the lock before the calls below, so a refillKeyboard set off by
        // one of them can still take it.
        std::lock_guard lock(waitingMutex);
        waitingKeys.clear();
    }
    keyboardSetRoomListener(refillKeyboard);
    setBackendHooks(BackendHooks{});
    resizeScreen(rows, columns);
    ScreenSnapshot snap;
    snapshotScreen(snap);
    // 0x0720 is a space (0x20) in attribute 0x07. The count comes from the snapshot, so it matches
    // the grid actually in place.
    videoWriteCellN(0, 0, 0x0720, snap.rows * snap.columns);
    videoSetCursorPos(0, 0);
    videoSetCursorShape(CursorShape{});
    resetKeyboard();
    if (endWhenEmpty) endKeyboard();
    resetMouse();
    setProcessType(PROCESS_FULL_SCREEN);
}

bool memoryPushKey(uint16_t code, uint16_t shiftState) {
    Keystroke key;
    // Code 0x1C0D, for example, splits into character 0x0D and scan 0x1C.
    key.character = static_cast<uint8_t>(code & 0xFF);
    key.scan = static_cast<uint8_t>(code >> 8);
    key.shiftState = shiftState;
    std::lock_guard lock(waitingMutex);
    // While older keys wait, a new one queues behind them even if the buffer has room again;
    // feeding it directly would let it overtake them.
    if (waitingKeys.empty() && feedKeystroke(key)) return true;
    waitingKeys.push_back(key);
    return true;
}

void memorySetShiftState(uint16_t state) { setShiftStateWord(state); }
void memoryFailShiftState(bool failing) { setShiftStateFailing(failing); }

bool memoryPushMouse(uint16_t state, int row, int column) {
    return feedMouseEvent(MouseEvent{state, row, column});
}

bool memoryPushMouseEvent(const MouseEvent& event) {
    return feedMouseEvent(event);
}

void memoryResize(int rows, int columns) {
    resizeScreen(rows, columns);
}

void memorySetMouseAvailable(bool available) {
    BackendHooks hooks;
    if (!available) hooks.startMouseReporting = [] { return false; };
    setBackendHooks(hooks);
}

std::string memoryRowText(int row) {
    ScreenSnapshot snap;
    snapshotScreen(snap);
    std::string text;
    // A row outside the grid gives an empty string.
    if (row < 0 || row >= snap.rows) return text;
    for (int c = 0; c < snap.columns; ++c) {
        text.push_back(static_cast<char>(snap.cells[row * snap.columns + c] & 0xFF));
    }
    return text;
}

uint8_t memoryChar(int row, int column) {
    // Character first, then attribute; both start at 0, the result if the read fills in nothing.
    uint8_t cell[2] = {0, 0};
    videoReadCells(row, column, cell, 1);
    return cell[0];
}

uint8_t memoryAttr(int row, int column) {
    uint8_t cell[2] = {0, 0};
    videoReadCells(row, column, cell, 1);
    return cell[1];
}

}  // namespace platform
