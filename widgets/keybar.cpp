// The function-key bar: draws the ten labels on the bottom row, follows the shift keys
// while it waits for a key, and turns clicks on the bar into function keys.
#include "widgets/keybar.h"

#include <cstring>

#include "input/mouse.h"

int keyBarRow = -1;
TextAttr keyBarLabelAttr = 0x30;
TextAttr keyBarKeyAttr = 0x34;
TextAttr keyBarChosenAttr = 0x5F;

namespace {

constexpr int SLOTS = 10;
constexpr int LABEL_WIDTH = 6;
constexpr int POLL_MS = 30;

// First scan code of each group: plain, Shift, Ctrl, Alt.
constexpr int GROUP_FIRST_SCAN[4] = {KEY_F1 >> 8, KEY_SHIFT_F1 >> 8, KEY_CTRL_F1 >> 8,
                                     KEY_ALT_F1 >> 8};

struct Layout {
    int slotWidth;
    int columns;
    int nameColumn(int slot) const { return slot * slotWidth; }
    int nameWidth(int slot) const { return slot == SLOTS - 1 ? 3 : 2; }
    int fieldColumn(int slot) const { return nameColumn(slot) + nameWidth(slot); }
    int fieldWidth(int slot) const {
        return slot == SLOTS - 1 ? columns - fieldColumn(slot) : slotWidth - 2;
    }
    int textLength(int slot) const {
        if (slotWidth < 8) return slotWidth - 2;
        return slot == SLOTS - 1 ? 5 : 6;
    }
};

void writeLabels(const Layout& layout, const char* labels) {
    int available = static_cast<int>(strlen(labels));
    for (int slot = 0; slot < SLOTS; ++slot) {
        int start = slot * LABEL_WIDTH;
        if (start >= available) break;  // a short set: the missing labels stay as they are
        writeChars(keyBarRow, layout.fieldColumn(slot), labels + start, layout.textLength(slot));
    }
}

const char* chooseLabels(int state, const char* plain, const char* shifted, const char* ctrl,
                         const char* alt) {
    if (state & SHIFT_STATE_EITHER_SHIFT) return shifted;
    if (state & SHIFT_STATE_CTRL) return ctrl;
    if (state & SHIFT_STATE_ALT) return alt;
    return plain;
}

// The slot of a function key of any group, or -1.
int functionKeySlot(KeyCode key) {
    if (key < 0 || key > 0xFFFF || (key & 0xFF) != 0) return -1;
    int scan = key >> 8;
    for (int first : GROUP_FIRST_SCAN) {
        if (scan >= first && scan < first + SLOTS) return scan - first;
    }
    return -1;
}

int clickGroup(KeyCode key) {
    switch (key) {
        case KEY_CLICK:
            return 0;
        case KEY_CTRL_CLICK:
            return 2;
        case KEY_ALT_CLICK:
            return 3;
        default:
            return -1;
    }
}

}  // namespace

KeyCode runKeyBar(const char* plain, const char* shifted, const char* ctrl, const char* alt) {
    int rows = 0, columns = 0, colours = 0;
    getScreenSize(&rows, &columns, &colours);
    Layout layout{columns / SLOTS, columns};
    if (keyBarRow == -1) keyBarRow = rows - 1;

    for (int slot = 0; slot < SLOTS; ++slot) {
        fillAttr(keyBarLabelAttr, keyBarRow, layout.fieldColumn(slot), layout.fieldWidth(slot));
    }
    static const char* const names[SLOTS] = {"F1", "F2", "F3", "F4", "F5",
                                             "F6", "F7", "F8", "F9", "F10"};
    for (int slot = 0; slot < SLOTS; ++slot) {
        writeString(keyBarRow, layout.nameColumn(slot), names[slot]);
        fillAttr(keyBarKeyAttr, keyBarRow, layout.nameColumn(slot), layout.nameWidth(slot));
    }

    showPointer();
    int drawn = -1;
    for (;;) {
        int state = getShiftState();
        if (state != -1 && state != drawn) {
            hidePointer();
            drawn = state;
            writeLabels(layout, chooseLabels(state, plain, shifted, ctrl, alt));
            showPointer();
        }
        if (peekKey() != 0) break;
        // Waits out the poll interval, but ends it as soon as a key arrives.
        waitForInput(POLL_MS);
    }
    hidePointer();

    KeyCode key = getKeyHook();
    int group = clickGroup(key);
    if (mouseAvailable && group >= 0 && layout.slotWidth > 0 &&
        mouseRow / MOUSE_UNITS_PER_CELL == keyBarRow) {
        int slot = (mouseColumn / MOUSE_UNITS_PER_CELL) / layout.slotWidth;
        if (slot > SLOTS - 1) slot = SLOTS - 1;
        if (slot >= 0) key = (GROUP_FIRST_SCAN[group] + slot) << 8;
    }

    int slot = functionKeySlot(key);
    if (slot >= 0) {
        fillAttr(keyBarChosenAttr, keyBarRow, layout.fieldColumn(slot), layout.fieldWidth(slot));
    }
    return key;
}

void resetKeyBar() {
    keyBarRow = -1;
    keyBarLabelAttr = 0x30;
    keyBarKeyAttr = 0x34;
    keyBarChosenAttr = 0x5F;
}
