// Key reading for pop-ups: resizes lay the screen out anew, wheel notches are dropped.
#include "widgets/popup.h"

#include "screen/region.h"

namespace {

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
