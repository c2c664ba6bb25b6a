// Key handlers bound to key codes, and the auto-repeat thread.
#pragma once

#include "input/keys.h"

inline constexpr int MAX_KEY_HANDLERS = 100;
inline constexpr int REPEAT_DELAY_MS = 250;
inline constexpr int REPEAT_INTERVAL_MS = 33;

using KeyHandler = void (*)();

struct KeyBinding {
    KeyCode code;
    KeyHandler handler;
};

// Binds code to handler (nullptr removes the binding).
void setKeyHandler(KeyCode code, KeyHandler handler);
// The handler bound to key, or nullptr.
KeyHandler findKeyHandler(KeyCode key);
int keyBindingCount();
const KeyBinding* keyBindings();

void startRepeat(KeyCode code);
// As startRepeat, but only while mouse button 1 is held. The check and the start are one
// step under the lock that the mouse reader's stopRepeat takes once it has recorded a
// change of the buttons, so a press that is already released never starts a repeat,
// whatever order the threads run in.
void startHeldRepeat(KeyCode code);
void stopRepeat();
bool repeatRunning();

// Stops the repeat thread and drops every binding (tests).
void resetKeyHandlers();
