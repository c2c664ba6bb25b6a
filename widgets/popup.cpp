// Key reading for pop-ups: resizes lay the screen out anew, wheel notches are dropped;
// and where a window stands on a screen of any size.
#include "widgets/popup.h"

#include "screen/region.h"
#include "screen/screen.h"

namespace {

// One axis: the window's start shifted with the screen's centre, then inward.
int placeOnAxis(int start, int size, int layoutScreen, int screen) {
    int placed = start + (screen - layoutScreen) / 2;
    if (placed + size > screen) placed = screen - size;
    return placed < 0 ? 0 : placed;
}

// A resize is handled here; false for what a pop-up leaves alone.
bool actsOn(KeyCode key) {
    if (key == KEY_RESIZE) {
        redrawLayers();
        return false;
    }
    return !isWheelKey(key);
}

}  // namespace

bool isWheelKey(KeyCode key) {
    return key == KEY_WHEEL_UP || key == KEY_WHEEL_DOWN;
}

KeyCode readPopupKey() {
    for (;;) {
        KeyCode key = getKeyHook();
        if (actsOn(key)) return key;
    }
}

KeyCode pollPopupKey() {
    if (peekKey() == 0) return 0;
    KeyCode key = getKeyHook();
    return actsOn(key) ? key : 0;
}

WindowPlace placeWindow(int row, int column, int height, int width) {
    int rows = 0;
    int columns = 0;
    getScreenSize(&rows, &columns, nullptr);
    return {placeOnAxis(row, height, LAYOUT_ROWS, rows),
            placeOnAxis(column, width, LAYOUT_COLUMNS, columns)};
}

BoxPlace drawWindowBox(TextAttr attribute, int row, int column, int height, int width) {
    WindowPlace place = placeWindow(row, column, height, width);
    return drawBox(attribute, place.row, place.column, height, width);
}
