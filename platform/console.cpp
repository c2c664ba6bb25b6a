// The console core shared by both backends: video memory, keyboard buffer, shift state
// and mouse queue, each guarded by its own mutex.
#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "platform/backend.h"
#include "platform/console.h"

namespace platform {
namespace {

// ---- video memory ----
std::mutex videoMutex;
int screenRows = 25;
int screenColumns = 80;
// Each cell is (attribute << 8) | character, so 0x0720 is a blank in attribute 0x07. The vector
// holds exactly screenRows * screenColumns cells; resizeScreen replaces all three together under
// videoMutex.
std::vector<uint16_t> grid(25 * 80, 0x0720);
int cursorRow = 0;
int cursorColumn = 0;
CursorShape cursorShape;
// Starts at 1, so a ScreenSnapshot still at its default generation 0 counts as out of date.
// Atomic, so screenGeneration needs no lock.
std::atomic<uint64_t> generation{1};

// Each hook is its own atomic word: other threads call them while the terminal backend
// installs or removes its set.
struct AtomicHooks {
    std::atomic<void (*)()> videoChanged{nullptr};
    std::atomic<void (*)()> beforeInputWait{nullptr};
    std::atomic<bool (*)()> startMouseReporting{nullptr};
    std::atomic<void (*)()> stopMouseReporting{nullptr};
    std::atomic<bool (*)(uint16_t&)> readShiftState{nullptr};
};
AtomicHooks hooks;

// Call with videoMutex released: the hook may take a snapshot, which locks it again. The number
// grows before the hook runs, so the hook already sees the new one.
void changed() {
    generation.fetch_add(1, std::memory_order_release);
    if (auto fn = hooks.videoChanged.load(std::memory_order_acquire)) fn();
}

// Linear index of (row, column) and the number of cells from it to the end of the
// screen; -1 when the start lies outside.
int startIndex(int row, int column, int& room) {
    // Under videoMutex, since the size must not change between check and use. On a 25 x 80 screen,
    // row 2, column 70 gives index 230 and room 1770; room is left alone when the result is -1.
    if (row < 0 || column < 0 || row >= screenRows || column >= screenColumns) return -1;
    int index = row * screenColumns + column;
    room = screenRows * screenColumns - index;
    return index;
}

// ---- keyboard ----
std::mutex keyMutex;
std::condition_variable keyCv;
constexpr int KEY_SLOTS = KEYBOARD_BUFFER_SIZE + KEYBOARD_PASTE_ROOM;
std::array<Keystroke, KEY_SLOTS> keyBuffer;
int keyHead = 0;
int keyCount = 0;
int pastedCount = 0;  // of keyCount
bool keyboardGone = false;
// A resize waits beside the buffer, not in it: it is never dropped, and a burst of them
// is one. It comes after the keystrokes that were in the buffer when the first came.
bool resizePending = false;
int keysBeforeResize = 0;
std::atomic<uint16_t> shiftWord{0};
std::atomic<bool> shiftFailing{false};
std::atomic<void (*)()> arrivalListener{nullptr};
std::atomic<void (*)()> roomListener{nullptr};

// Call with keyMutex released, so that the listener can call keyboardPeek or keyboardRead without
// locking itself out.
void keystrokeArrived() {
    if (auto fn = arrivalListener.load(std::memory_order_acquire)) fn();
}

// Under keyMutex.
bool resizeDue() {
    return resizePending && keysBeforeResize == 0;
}

// With 3 keys buffered, two size changes in a row yield one resize after the third key. The reader
// asks for the size when it gets the key, so it finds the latest one.
void noteResize() {
    {
        std::lock_guard lock(keyMutex);
        if (resizePending) return;  // the one pending tells of this change too
        resizePending = true;
        keysBeforeResize = keyCount;
    }
    keyCv.notify_all();
    keystrokeArrived();
}

// ---- mouse ----
constexpr int MOUSE_QUEUE_SIZE = 64;
std::mutex mouseMutex;
// The _any variant, because it is the one whose wait takes a stop token.
std::condition_variable_any mouseCv;
std::array<MouseEvent, MOUSE_QUEUE_SIZE> mouseQueue;
int mouseHead = 0;
int mouseCount = 0;
bool mouseEventsOn = false;
uint16_t mouseMask = 0;
int lastButtons = 0;  // folded button bits of the last event from the source
int pointerRow = 0;
int pointerColumn = 0;

// Works on pairs of bits: 0x04 and 0x02 both give 0x02, 0x10 and 0x08 give 0x08, 0x40 and 0x20
// give 0x20. Bit 0x01 belongs to no pair and drops out, so it can't look like a button.
int foldButtons(uint16_t state) {
    return (state | state >> 1) & 0x2A;
}

}  // namespace

// ======================================================================== video

void videoMode(int& rows, int& columns) {
    std::lock_guard lock(videoMutex);
    rows = screenRows;
    columns = screenColumns;
}

namespace {
// Applies update(cell, i) to the count cells from (row, column) on, as far as the screen
// reaches, then reports the change.
template <typename Update>
void updateRun(int row, int column, int count, Update update) {
    // An empty run, or one that starts off the screen, returns without changed(), so neither the
    // generation nor the hook reports a write that did not happen. update runs under videoMutex
    // and must not call a video function.
    if (count <= 0) return;
    {
        std::lock_guard lock(videoMutex);
        int room = 0;
        int index = startIndex(row, column, room);
        if (index < 0) return;
        // A run goes on into the following rows and is cut only at the end of the screen: from row
        // 24, column 78 of 25 x 80, a count of 5 writes 2 cells.
        int n = std::min(count, room);
        for (int i = 0; i < n; ++i) update(grid[index + i], i);
    }
    changed();
}
}  // namespace

void videoWriteChars(int row, int column, const char* text, int count) {
    if (text == nullptr) return;
    updateRun(row, column, count, [text](uint16_t& cell, int i) {
        // The cast to uint8_t matters where char is signed: a character such as 0xE9 would
        // otherwise widen to 0xFFE9 and overwrite the attribute byte.
        cell = static_cast<uint16_t>((cell & 0xFF00) | static_cast<uint8_t>(text[i]));
    });
}

void videoWriteCellN(int row, int column, uint16_t cell, int count) {
    updateRun(row, column, count, [cell](uint16_t& target, int) { target = cell; });
}

void videoWriteAttrN(int row, int column, uint8_t attribute, int count) {
    updateRun(row, column, count, [attribute](uint16_t& cell, int) {
        cell = static_cast<uint16_t>((attribute << 8) | (cell & 0xFF));
    });
}

void videoReadCells(int row, int column, uint8_t* cells, int count) {
    // cells needs room for 2 * count bytes. Where the run lies outside the screen the caller's
    // bytes stay as they were, so give them a value beforehand, as toggleCell does.
    if (count <= 0 || cells == nullptr) return;
    std::lock_guard lock(videoMutex);
    int room = 0;
    int index = startIndex(row, column, room);
    if (index < 0) return;
    int n = std::min(count, room);
    for (int i = 0; i < n; ++i) {
        // Character first, then attribute: the same byte order that videoWriteCells takes, so a
        // saved run can be written back as it is.
        cells[2 * i] = static_cast<uint8_t>(grid[index + i] & 0xFF);
        cells[2 * i + 1] = static_cast<uint8_t>(grid[index + i] >> 8);
    }
}

void videoWriteCells(int row, int column, const uint8_t* cells, int count) {
    if (cells == nullptr) return;
    updateRun(row, column, count, [cells](uint16_t& cell, int i) {
        cell = static_cast<uint16_t>(cells[2 * i] | (cells[2 * i + 1] << 8));
    });
}

namespace {
void scrollRect(int top, int left, int bottom, int right, uint16_t fill, int direction) {
    {
        std::lock_guard lock(videoMutex);
        // The bounds are inclusive and are clipped to the screen; a rectangle with nothing left
        // returns without reporting a change.
        top = std::max(top, 0);
        left = std::max(left, 0);
        bottom = std::min(bottom, screenRows - 1);
        right = std::min(right, screenColumns - 1);
        if (top > bottom || left > right) return;
        int width = right - left + 1;
        auto rowStart = [&](int r) { return grid.begin() + r * screenColumns + left; };
        if (direction > 0) {  // up
            // Goes from the top down, so each row is read before it is overwritten: for rows 2 to
            // 4, row 3 goes to 2, 4 to 3, and row 4 is filled. A rectangle of one row is just
            // filled.
            for (int r = top; r < bottom; ++r) std::copy_n(rowStart(r + 1), width, rowStart(r));
            std::fill_n(rowStart(bottom), width, fill);
        } else {
            // The opposite order for the same reason: from the top down, the first row would be
            // copied over all the others.
            for (int r = bottom; r > top; --r) std::copy_n(rowStart(r - 1), width, rowStart(r));
            std::fill_n(rowStart(top), width, fill);
        }
    }
    changed();
}
}  // namespace

void videoScrollUp(int top, int left, int bottom, int right, uint16_t fillCell) {
    scrollRect(top, left, bottom, right, fillCell, +1);
}

void videoScrollDown(int top, int left, int bottom, int right, uint16_t fillCell) {
    scrollRect(top, left, bottom, right, fillCell, -1);
}

void videoGetCursorPos(int& row, int& column) {
    std::lock_guard lock(videoMutex);
    row = cursorRow;
    column = cursorColumn;
}

void videoSetCursorPos(int row, int column) {
    {
        std::lock_guard lock(videoMutex);
        cursorRow = row;
        cursorColumn = column;
    }
    changed();
}

void videoGetCursorShape(CursorShape& shape) {
    std::lock_guard lock(videoMutex);
    shape = cursorShape;
}

void videoSetCursorShape(const CursorShape& shape) {
    {
        std::lock_guard lock(videoMutex);
        cursorShape = shape;
    }
    changed();
}

// ======================================================================== backend side

void setBackendHooks(const BackendHooks& newHooks) {
    // Each store stands alone, so a thread may briefly meet old and new hooks side by side. A null
    // member removes that hook.
    hooks.videoChanged.store(newHooks.videoChanged, std::memory_order_release);
    hooks.beforeInputWait.store(newHooks.beforeInputWait, std::memory_order_release);
    hooks.startMouseReporting.store(newHooks.startMouseReporting, std::memory_order_release);
    hooks.stopMouseReporting.store(newHooks.stopMouseReporting, std::memory_order_release);
    hooks.readShiftState.store(newHooks.readShiftState, std::memory_order_release);
}

void snapshotScreen(ScreenSnapshot& out) {
    // One lock covers size, cells and cursor, so they belong together.
    std::lock_guard lock(videoMutex);
    out.rows = screenRows;
    out.columns = screenColumns;
    out.cells.assign(grid.begin(), grid.end());
    out.cursorRow = cursorRow;
    out.cursorColumn = cursorColumn;
    out.cursor = cursorShape;
    // A writer raises the number only after it has released the lock, so the copy may hold a
    // change not counted yet. That costs a reader one extra redraw; the reverse, a counted change
    // absent from the cells, can't happen.
    out.generation = generation.load(std::memory_order_acquire);
}

uint64_t screenGeneration() {
    return generation.load(std::memory_order_acquire);
}

void resizeScreen(int rows, int columns) {
    rows = std::clamp(rows, 1, MAX_SCREEN_ROWS);
    columns = std::clamp(columns, 1, MAX_SCREEN_COLUMNS);
    {
        std::lock_guard lock(videoMutex);
        if (rows == screenRows && columns == screenColumns) return;
        std::vector<uint16_t> fresh(static_cast<size_t>(rows) * columns, 0x0720);
        for (int r = 0; r < std::min(rows, screenRows); ++r) {
            // Row starts move with the width: from 80 to 100 columns, row 1 goes from index 80 to
            // index 100. Hence the copy by rows into a fresh grid instead of resizing the vector
            // in place.
            std::copy_n(grid.begin() + r * screenColumns, std::min(columns, screenColumns),
                        fresh.begin() + r * columns);
        }
        grid.swap(fresh);
        screenRows = rows;
        screenColumns = columns;
        cursorRow = std::min(cursorRow, rows - 1);
        cursorColumn = std::min(cursorColumn, columns - 1);
    }
    changed();
    // Comes after the new grid is in place and videoMutex is released, so whoever reads the resize
    // key finds the new size, and the two mutexes are not held together.
    noteResize();
}

// ======================================================================== keyboard

bool keyboardRead(Keystroke& key) {
    std::unique_lock lock(keyMutex);
    auto beforeWait = hooks.beforeInputWait.load(std::memory_order_acquire);
    // A resize waiting is no wait: the program lays itself out first, so the screen is
    // shown at its next wait, not in between.
    if (keyCount == 0 && !resizePending && !keyboardGone && beforeWait) {
        lock.unlock();
        beforeWait();
        lock.lock();
    }
    keyCv.wait(lock, [] { return keyCount > 0 || resizePending || keyboardGone; });
    if (resizeDue()) {
        resizePending = false;
        key = Keystroke{KEYSTROKE_RESIZE_CHARACTER, KEYSTROKE_RESIZE_SCAN, shiftWord.load()};
        return true;
    }
    if (keyCount == 0) return false;
    bool typedFull = keyCount - pastedCount == KEYBOARD_BUFFER_SIZE;
    key = keyBuffer[keyHead];
    keyHead = (keyHead + 1) % KEY_SLOTS;
    --keyCount;
    if (resizePending) --keysBeforeResize;
    if (key.pasted) --pastedCount;
    lock.unlock();
    // The keys waiting in front of a full buffer come in behind it, before this read ends.
    if (typedFull && !key.pasted) {
        if (auto fn = roomListener.load(std::memory_order_acquire)) fn();
    }
    return true;
}

bool keyboardPeek() {
    {
        std::lock_guard lock(keyMutex);
        // The end counts as pending, so that a polling caller goes on to read and learns of the
        // failure.
        if (keyCount > 0 || resizePending || keyboardGone) return true;
    }
    if (auto fn = hooks.beforeInputWait.load(std::memory_order_acquire)) fn();
    return false;
}

bool keyboardEnded() {
    std::lock_guard lock(keyMutex);
    return keyboardGone;
}

bool keyboardShiftState(uint16_t& state) {
    // The failure switch goes before the hook and leaves state untouched; the stored word is used
    // only when no hook is set.
    if (shiftFailing.load()) return false;
    if (auto fn = hooks.readShiftState.load(std::memory_order_acquire)) return fn(state);
    state = shiftWord.load();
    return true;
}

void keyboardDiscardPasted() {
    std::lock_guard lock(keyMutex);
    if (pastedCount == 0) return;
    int kept = 0;
    int keptBeforeResize = 0;
    for (int i = 0; i < keyCount; ++i) {
        const Keystroke& key = keyBuffer[(keyHead + i) % KEY_SLOTS];
        if (key.pasted) continue;
        // Closes the gaps in place and keeps the order. kept is at most i, so no unread key is
        // overwritten. For typed, pasted, typed, pasted with a resize after the third, 2 keys
        // remain and both stay ahead of the resize.
        keyBuffer[(keyHead + kept++) % KEY_SLOTS] = key;
        if (i < keysBeforeResize) ++keptBeforeResize;
    }
    keyCount = kept;
    // A pending resize still comes after the keys that were before it.
    if (resizePending) keysBeforeResize = keptBeforeResize;
    pastedCount = 0;
}

bool feedKeystroke(const Keystroke& key) {
    {
        std::lock_guard lock(keyMutex);
        // Typed keys are keyCount - pastedCount. As each kind is held to its own limit, the sum
        // stays within KEY_SLOTS and the write below can't run into keyHead.
        if (key.pasted ? pastedCount == KEYBOARD_PASTE_ROOM
                       : keyCount - pastedCount == KEYBOARD_BUFFER_SIZE) {
            return false;
        }
        keyBuffer[(keyHead + keyCount) % KEY_SLOTS] = key;
        ++keyCount;
        if (key.pasted) ++pastedCount;
    }
    keyCv.notify_all();
    keystrokeArrived();
    return true;
}

void keyboardSetArrivalListener(void (*listener)()) {
    arrivalListener.store(listener, std::memory_order_release);
}

void keyboardSetRoomListener(void (*listener)()) {
    roomListener.store(listener, std::memory_order_release);
}

void setShiftStateWord(uint16_t state) {
    shiftWord.store(state);
}
uint16_t shiftStateWord() {
    return shiftWord.load();
}
void setShiftStateFailing(bool failing) {
    shiftFailing.store(failing);
}

void endKeyboard() {
    {
        std::lock_guard lock(keyMutex);
        keyboardGone = true;
    }
    // Wakes a blocked keyboardRead, which then returns false if the buffer is empty; the listener
    // is told too, for those who wait on arrivals instead.
    keyCv.notify_all();
    keystrokeArrived();
}

void resetKeyboard() {
    std::lock_guard lock(keyMutex);
    keyHead = 0;
    keyCount = 0;
    pastedCount = 0;
    keyboardGone = false;
    resizePending = false;
    keysBeforeResize = 0;
    shiftWord.store(0);
    shiftFailing.store(false);
}

// ======================================================================== mouse

bool mouseStartEvents() {
    auto start = hooks.startMouseReporting.load(std::memory_order_acquire);
    // Without a hook the start succeeds and events simply come through feedMouseEvent. If the hook
    // refuses, events stay off. It is called before mouseMutex is taken, so it may feed events
    // itself.
    if (start && !start()) return false;
    std::lock_guard lock(mouseMutex);
    mouseEventsOn = true;
    return true;
}

void mouseStopEvents() {
    {
        std::lock_guard lock(mouseMutex);
        // A second stop returns here, so the hook is not called again for a mouse already off.
        if (!mouseEventsOn) return;
        mouseEventsOn = false;
        // Unread events are thrown away, and the wake-up below makes a waiting mouseReadEvent
        // return false.
        mouseCount = 0;
    }
    mouseCv.notify_all();
    if (auto fn = hooks.stopMouseReporting.load(std::memory_order_acquire)) fn();
}

void mouseSetEventMask(uint16_t mask) {
    std::lock_guard lock(mouseMutex);
    mouseMask = mask;
}

bool mouseReadEvent(MouseEvent& event, std::stop_token stop) {
    std::unique_lock lock(mouseMutex);
    // Ends on an event, on events being switched off or on a stop request. An event already queued
    // is still delivered after a stop; false alone doesn't tell the last two causes apart, so
    // readerMain checks the token.
    mouseCv.wait(lock, stop, [] { return mouseCount > 0 || !mouseEventsOn; });
    if (mouseCount == 0 || !mouseEventsOn) return false;
    event = mouseQueue[mouseHead];
    mouseHead = (mouseHead + 1) % MOUSE_QUEUE_SIZE;
    --mouseCount;
    return true;
}

bool mousePointerPos(int& row, int& column) {
    std::lock_guard lock(mouseMutex);
    if (!mouseEventsOn) return false;
    row = pointerRow;
    column = pointerColumn;
    return true;
}

namespace {
// Under mouseMutex: whether the event is queued.
bool queueMouseEvent(const MouseEvent& event) {
    if (event.wheel != 0) {
        // A notch leaves the buttons as they are, whatever its source said of them; a
        // full queue drops it rather than a change of the buttons.
        if (!mouseEventsOn || mouseCount == MOUSE_QUEUE_SIZE) return false;
        MouseEvent& notch = mouseQueue[(mouseHead + mouseCount) % MOUSE_QUEUE_SIZE];
        notch = event;
        // Shifting the folded bits back up gives a state that folds to the same buttons: 0x02
        // becomes 0x04, which folds to 0x02 again.
        notch.state = static_cast<uint16_t>(lastButtons << 1);
        ++mouseCount;
        return true;
    }
    int buttons = foldButtons(event.state);
    bool buttonsChanged = buttons != lastButtons;
    // Recorded even while events are off, so the first event after a start is compared with the
    // buttons as last reported.
    lastButtons = buttons;
    if (!mouseEventsOn) return false;
    // The mask filters only events that leave the buttons alone. Motion 0x02 with button 1 already
    // down passes mask 0x007F but not 0x0054; a release gets through under either.
    if (!buttonsChanged && (event.state & mouseMask) == 0) return false;
    if (mouseCount == MOUSE_QUEUE_SIZE) {
        // Full: the newest event gives way, so the last one read still tells the
        // buttons as they are (a lost release would leave a drag held for good).
        mouseQueue[(mouseHead + mouseCount - 1) % MOUSE_QUEUE_SIZE] = event;
    } else {
        mouseQueue[(mouseHead + mouseCount) % MOUSE_QUEUE_SIZE] = event;
        ++mouseCount;
    }
    return true;
}
}  // namespace

bool feedMouseEvent(const MouseEvent& event) {
    {
        std::lock_guard lock(mouseMutex);
        // Set before the event is filtered, so mousePointerPos is current even when the result is
        // false, which means only that nothing was queued.
        pointerRow = event.row;
        pointerColumn = event.column;
        if (!queueMouseEvent(event)) return false;
    }
    mouseCv.notify_all();
    return true;
}

void resetMouse() {
    {
        std::lock_guard lock(mouseMutex);
        mouseHead = 0;
        mouseCount = 0;
        mouseEventsOn = false;
        mouseMask = 0;
        lastButtons = 0;
        pointerRow = 0;
        pointerColumn = 0;
    }
    // A reader still waiting finds events off and returns false.
    mouseCv.notify_all();
}

}  // namespace platform
