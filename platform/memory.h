// The memory backend: a console of a size the test chooses, scripted keystrokes, shift
// states and mouse events, and helpers to read the screen back.
#pragma once

#include <cstdint>
#include <string>

#include "platform/console.h"

namespace platform {

// Starts afresh: rows × columns blank cells in attribute 0x07, cursor at (0, 0) visible,
// keyboard and mouse queues empty, shift state 0, full-screen process type, mouse
// available. With endWhenEmpty the keyboard fails once its script is used up (so a test
// never blocks); without it a read waits for keys that another thread feeds.
void memoryInit(int rows, int columns, bool endWhenEmpty = true);

// A keystroke by its code (scan << 8) | character, with the shift state it reports. One
// that finds the buffer full waits in front of it and is fed as the buffer drains, behind
// any resize already noted; always true.
bool memoryPushKey(uint16_t code, uint16_t shiftState = 0);
void memorySetShiftState(uint16_t state);
void memoryFailShiftState(bool failing);
bool memoryPushMouse(uint16_t state, int row, int column);
// Any event as a source reports it: with modifiers, or a wheel notch.
bool memoryPushMouseEvent(const MouseEvent& event);
// The console takes a new size as a terminal's resize does: what fits is kept, and the
// keyboard reports the resize.
void memoryResize(int rows, int columns);
void memorySetMouseAvailable(bool available);

// The characters of a row (bytes of code page 866), all columns.
std::string memoryRowText(int row);
uint8_t memoryChar(int row, int column);
uint8_t memoryAttr(int row, int column);

}  // namespace platform
