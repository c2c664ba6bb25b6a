// The key code of a keystroke as the keyboard reports it. For input/ and the tests only:
// it needs the platform's headers, which the layers above do not see.
#pragma once

#include "input/keys.h"
#include "platform/console.h"

// A keystroke made into a KeyCode: grey cursor keys equal their keypad twins (their
// character 0xE0 becomes 0), keypad Enter equals Enter, and Shift marks the four arrows.
// The keyboard's report of a change of the screen's size is KEY_RESIZE.
constexpr KeyCode keystrokeCode(const platform::Keystroke& stroke) {
    if (platform::isResizeKeystroke(stroke)) return KEY_RESIZE;
    int character = stroke.character;
    if (character == 0xE0 && stroke.scan != 0) character = 0;
    KeyCode key = (stroke.scan << 8) | character;
    if (key == 0xE00D) key = KEY_ENTER;
    bool shift = (stroke.shiftState & SHIFT_STATE_EITHER_SHIFT) != 0;
    if (character == 0 && shift &&
        (key == KEY_UP || key == KEY_DOWN || key == KEY_LEFT || key == KEY_RIGHT)) {
        key += KEY_SHIFT_ARROW;
    }
    return key;
}
