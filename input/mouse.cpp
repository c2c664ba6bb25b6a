// The mouse reader thread, which turns button presses into click codes in the key queue,
// and the program's own pointer: one cell whose attribute is inverted.
#include "input/mouse.h"

#include <atomic>
#include <chrono>

#include "input/handlers.h"
#include "input/keys.h"
#include "input/zones.h"
#include "platform/console.h"
#include "platform/kernel.h"

int mouseAvailable = 1;
int windowedSession = 0;

namespace {

std::atomic<uint16_t> mouseHandle{NO_MOUSE_HANDLE};
// Folded button bits of the last event: 0x02 button 1, 0x08 button 2, 0x20 button 3.
// Written by the reader only, read by pollMouse on other threads.
std::atomic<int> buttonState{0};

// pointerLock guards the hide count, the pointer cell and the screen cell under it. The
// reader is the only thread that moves the cell.
platform::Lock pointerLock;
int pointerHideCount = 1;
int pointerCellRow = 0;
int pointerCellColumn = 0;

platform::Thread readerThread;
bool exitRoutineRegistered = false;

struct PointerLock {
    bool held = pointerLock.acquire(LOCK_TIMEOUT_MS);
    PointerLock() = default;
    PointerLock(const PointerLock&) = delete;
    PointerLock& operator=(const PointerLock&) = delete;
    ~PointerLock() {
        if (held) pointerLock.release();
    }
};

bool mouseOpened() {
    return mouseHandle.load() != NO_MOUSE_HANDLE;
}

// Inverts the cell's colours; a second toggle gives it back. Under pointerLock.
void toggleCell(int row, int column) {
    uint8_t cell[2] = {0, 0};
    platform::videoReadCells(row, column, cell, 1);
    platform::videoWriteAttrN(row, column, static_cast<uint8_t>(cell[1] ^ POINTER_XOR_MASK), 1);
}

void movePointer(int row, int column) {
    if (row == pointerCellRow && column == pointerCellColumn) return;
    PointerLock lock;
    if (pointerHideCount == 0 && windowedSession == 0) {
        toggleCell(pointerCellRow, pointerCellColumn);
        toggleCell(row, column);
    }
    pointerCellRow = row;
    pointerCellColumn = column;
}

constexpr int CLICK_MODIFIERS = SHIFT_STATE_EITHER_SHIFT | SHIFT_STATE_CTRL | SHIFT_STATE_ALT;

// The Shift, Ctrl and Alt keys of a press: those its report carried, and those the
// keyboard tells held. The report's own go with the click even when the release has come
// before anyone reads it.
int pressModifiers(uint16_t reported) {
    int shift = getShiftState();
    if (shift < 0) shift = 0;
    return (shift | reported) & CLICK_MODIFIERS;
}

// The click code of a press: every button held and the shift keys; button 2 or 3 alone
// stand for Esc and F1.
KeyCode clickCode(int buttons, int modifiers) {
    int high = 0xC0;
    if (modifiers & SHIFT_STATE_EITHER_SHIFT) high |= 0x08;
    if (modifiers & SHIFT_STATE_CTRL) high |= 0x10;
    if (modifiers & SHIFT_STATE_ALT) high |= 0x20;
    if (buttons & 0x02) high |= 0x01;
    if (buttons & 0x08) high |= 0x02;
    if (buttons & 0x20) high |= 0x04;
    KeyCode code = high << 8;
    if (code == CLICK_BASE + CLICK_BUTTON2) return KEY_ESC;
    if (code == CLICK_BASE + CLICK_BUTTON3) return KEY_F1;
    return code;
}

void readerMain(std::stop_token stop, intptr_t) {
    platform::raiseThreadPriority();
    while (!stop.stop_requested()) {
        platform::MouseEvent event;
        if (!platform::mouseReadEvent(event, stop)) {
            if (stop.stop_requested()) break;
            platform::sleepMs(INPUT_POLL_MS);
            continue;
        }
        movePointer(event.row, event.column);
        // A notch of the wheel presses and releases nothing: it is a key of its own, never
        // a click, and leaves a repeat or drag alone.
        if (event.wheel != 0) {
            KeyCode notch = event.wheel < 0 ? KEY_WHEEL_UP : KEY_WHEEL_DOWN;
            pushMouseKey(notch, event.row, event.column, pressModifiers(event.modifiers));
            continue;
        }

        // Button n down and motion with button n down give the same bit.
        int state = (event.state | event.state >> 1) & 0x2A;
        int previous = buttonState.load();
        if (state == previous) continue;
        int pressed = state & ~previous;
        buttonState.store(state);
        stopRepeat();  // every change of the buttons ends auto-repeat
        if (pressed == 0) continue;

        int modifiers = pressModifiers(event.modifiers);
        KeyCode click = translateClickAt(clickCode(state, modifiers),
                                         event.column * MOUSE_UNITS_PER_CELL,
                                         event.row * MOUSE_UNITS_PER_CELL);
        pushMouseKey(click, event.row, event.column, modifiers);
    }
}

}  // namespace

void openMouse() {
    if (mouseAvailable == 0 || mouseOpened()) return;
    if (!platform::mouseStartEvents()) {
        mouseAvailable = 0;
        mouseHandle = NO_MOUSE_HANDLE;
        return;
    }
    mouseHandle = 0;
    if (!exitRoutineRegistered) {
        platform::addExitRoutine(closeMouse);
        exitRoutineRegistered = true;
    }
    windowedSession = platform::processType() != platform::PROCESS_FULL_SCREEN ? 1 : 0;
    // Where we draw the pointer we need every move; elsewhere the presses suffice.
    platform::mouseSetEventMask(windowedSession ? MOUSE_EVENT_MASK_WINDOWED
                                                : MOUSE_EVENT_MASK_FULL_SCREEN);
    platform::startThread(readerThread, readerMain, 0);
}

void closeMouse() {
    stopRepeat();
    platform::stopThread(readerThread);
    if (mouseOpened()) {
        platform::mouseStopEvents();
        mouseHandle = NO_MOUSE_HANDLE;
    }
}

int pollMouse() {
    if (!mouseOpened()) return 0;
    int row = 0;
    int column = 0;
    if (!platform::mousePointerPos(row, column)) return 0;
    mouseRow = row * MOUSE_UNITS_PER_CELL;
    mouseColumn = column * MOUSE_UNITS_PER_CELL;
    return mouseButtonsHeld();
}

int mouseButtonsHeld() {
    if (!mouseOpened()) return 0;
    int buttons = buttonState.load();
    return ((buttons & 0x02) ? 1 : 0) | ((buttons & 0x08) ? 2 : 0) | ((buttons & 0x20) ? 4 : 0);
}

void hidePointer() {
    if (!mouseOpened()) return;
    PointerLock lock;
    if (pointerHideCount++ == 0 && windowedSession == 0) {
        toggleCell(pointerCellRow, pointerCellColumn);
    }
}

void showPointer() {
    if (!mouseOpened()) return;
    PointerLock lock;
    if (pointerHideCount == 0) return;
    if (--pointerHideCount == 0 && windowedSession == 0) {
        toggleCell(pointerCellRow, pointerCellColumn);
    }
}

void resetMouseModule() {
    closeMouse();
    mouseAvailable = 1;
    windowedSession = 0;
    buttonState = 0;
    pointerHideCount = 1;
    pointerCellRow = 0;
    pointerCellColumn = 0;
}
