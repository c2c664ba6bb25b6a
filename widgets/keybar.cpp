// The function-key bar: draws the ten labels on the bottom row, follows the shift keys
// while it waits for a key, and turns clicks on the bar into function keys. The bottom
// row is asked for at every call: the screen may change its size.
#include "widgets/keybar.h"

#include <algorithm>
#include <cstring>

#include "input/mouse.h"

int keyBarRow = -1;
TextAttr keyBarLabelAttr = 0x30;
TextAttr keyBarKeyAttr = 0x34;
TextAttr keyBarChosenAttr = 0x5F;
KeyBarIdleCheck keyBarIdleCheck = nullptr;

namespace {

constexpr int SLOTS = 10;
constexpr int LABEL_WIDTH = 6;
constexpr int POLL_MS = 30;

// First scan code of each group: plain, Shift, Ctrl, Alt.
constexpr int GROUP_FIRST_SCAN[4] = {KEY_F1 >> 8, KEY_SHIFT_F1 >> 8, KEY_CTRL_F1 >> 8,
                                     KEY_ALT_F1 >> 8};

// The bar across the screen as it is now: ten slots of columns / 10 cells, the last one
// taking what the division leaves over.
struct Layout {
    int slotWidth;
    int columns;
    int nameColumn(int slot) const { return slot * slotWidth; }
    int nameWidth(int slot) const { return slot == SLOTS - 1 ? 3 : 2; }
    int slotEnd(int slot) const { return slot == SLOTS - 1 ? columns : (slot + 1) * slotWidth; }
    // A key name that doesn't fit its slot is not shown at all.
    bool nameFits(int slot) const { return nameColumn(slot) + nameWidth(slot) <= slotEnd(slot); }
    int fieldColumn(int slot) const { return nameColumn(slot) + nameWidth(slot); }
    int fieldWidth(int slot) const { return std::max(slotEnd(slot) - fieldColumn(slot), 0); }
    // A label's own characters: six, five for F10 where the slots are the 8 cells of 80
    // columns or wider.
    int labelLength(int slot) const {
        return slotWidth >= 8 && slot == SLOTS - 1 ? LABEL_WIDTH - 1 : LABEL_WIDTH;
    }
    // The cells written for a label: its characters, or what the field holds of them.
    int textLength(int slot) const {
        int length = slotWidth >= 8 ? labelLength(slot) : slotWidth - 2;
        return std::clamp(length, 0, fieldWidth(slot));
    }
};

Layout currentLayout() {
    int rows = 0, columns = 0, colours = 0;
    getScreenSize(&rows, &columns, &colours);
    // The bar stands on the last row of the screen as it is now.
    keyBarRow = rows - 1;
    return Layout{columns / SLOTS, columns};
}

// A label is shown whole or not at all: one that doesn't fit its field leaves blanks.
void writeLabels(const Layout& layout, const char* labels) {
    static const char blanks[] = "      ";
    int available = static_cast<int>(strlen(labels));
    for (int slot = 0; slot < SLOTS; ++slot) {
        int start = slot * LABEL_WIDTH;
        if (start >= available) break;  // a short set: the missing labels stay as they are
        const char* label = labels + start;
        int length = static_cast<int>(strnlen(label, layout.labelLength(slot)));
        while (length > 0 && label[length - 1] == ' ') --length;
        int count = layout.textLength(slot);
        writeChars(keyBarRow, layout.fieldColumn(slot), length <= count ? label : blanks, count);
    }
}

// The fields' colour and the key names, which fit their slots or are left out.
void drawNames(const Layout& layout) {
    static const char* const names[SLOTS] = {"F1", "F2", "F3", "F4", "F5",
                                             "F6", "F7", "F8", "F9", "F10"};
    for (int slot = 0; slot < SLOTS && layout.slotWidth > 0; ++slot) {
        fillAttr(keyBarLabelAttr, keyBarRow, layout.fieldColumn(slot), layout.fieldWidth(slot));
        if (!layout.nameFits(slot)) continue;
        writeString(keyBarRow, layout.nameColumn(slot), names[slot]);
        fillAttr(keyBarKeyAttr, keyBarRow, layout.nameColumn(slot), layout.nameWidth(slot));
    }
}

void markChosen(const Layout& layout, int slot) {
    if (slot < 0 || layout.slotWidth == 0) return;
    fillAttr(keyBarChosenAttr, keyBarRow, layout.fieldColumn(slot), layout.fieldWidth(slot));
}

// The bar as the last call left it, to draw it again at another screen size.
struct DrawnBar {
    const char* sets[4];  // plain, Shift, Ctrl, Alt; null before the first call
    int state;            // the shift state whose labels are shown; -1: none yet
    int chosen;           // the marked slot, or -1
};
DrawnBar drawnBar{{nullptr, nullptr, nullptr, nullptr}, -1, -1};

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
    Layout layout = currentLayout();
    drawNames(layout);
    drawnBar = DrawnBar{{plain, shifted, ctrl, alt}, -1, -1};

    showPointer();
    for (;;) {
        int state = getShiftState();
        if (state != -1 && state != drawnBar.state) {
            hidePointer();
            drawnBar.state = state;
            writeLabels(layout, chooseLabels(state, plain, shifted, ctrl, alt));
            showPointer();
        }
        if (peekKey() != 0) break;
        if (keyBarIdleCheck != nullptr) {
            if (KeyCode other = keyBarIdleCheck()) {
                hidePointer();
                return other;
            }
        }
        // Waits out the poll interval, but ends it as soon as a key arrives.
        waitForInput(POLL_MS);
    }
    hidePointer();

    KeyCode key = getKeyHook();
    // The screen may have changed meanwhile: a click goes by the bar as it is now.
    layout = currentLayout();
    int group = clickGroup(key);
    if (mouseAvailable && group >= 0 && layout.slotWidth > 0 &&
        mouseRow / MOUSE_UNITS_PER_CELL == keyBarRow) {
        int slot = (mouseColumn / MOUSE_UNITS_PER_CELL) / layout.slotWidth;
        if (slot > SLOTS - 1) slot = SLOTS - 1;
        if (slot >= 0) key = (GROUP_FIRST_SCAN[group] + slot) << 8;
    }

    drawnBar.chosen = functionKeySlot(key);
    markChosen(layout, drawnBar.chosen);
    return key;
}

void redrawKeyBar() {
    if (drawnBar.sets[0] == nullptr) return;
    Layout layout = currentLayout();
    drawNames(layout);
    const char* const* sets = drawnBar.sets;
    if (drawnBar.state != -1) {
        writeLabels(layout, chooseLabels(drawnBar.state, sets[0], sets[1], sets[2], sets[3]));
    }
    markChosen(layout, drawnBar.chosen);
}

void resetKeyBar() {
    keyBarRow = -1;
    drawnBar = DrawnBar{{nullptr, nullptr, nullptr, nullptr}, -1, -1};
    keyBarLabelAttr = 0x30;
    keyBarKeyAttr = 0x34;
    keyBarChosenAttr = 0x5F;
    keyBarIdleCheck = nullptr;
}
