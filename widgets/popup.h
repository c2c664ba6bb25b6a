// How a pop-up reads its keys: a change of the screen's size draws the screen again at the
// new size (the layers of screen/region.h) and the pop-up goes on waiting, and a notch of
// the mouse wheel is no key to a pop-up.
#pragma once

#include "input/keys.h"

bool isWheelKey(KeyCode key);

// Reads through getKeyHook until a key that a pop-up acts on arrives, and returns it.
KeyCode readPopupKey();
// Does not wait: when a key is pending, reads it and returns it if a pop-up acts on it;
// 0 when nothing was pending or what was read was a resize or a wheel notch.
KeyCode pollPopupKey();
