// The PC text console as the layers above see it: video memory of character cells,
// the keyboard with its shift-state word, and the mouse. One function per service.
//
// Both backends share this core: the memory backend (tests) drives it by script, the
// terminal backend feeds it from the real terminal and shows the grid there.
#pragma once

#include <cstdint>
#include <stop_token>

namespace platform {

// ---- video ----------------------------------------------------------------------------

// Cursor shape as the console reports and accepts it; attribute 0xFFFF = hidden.
struct CursorShape {
    uint16_t startLine = 6;
    uint16_t endLine = 7;
    uint16_t width = 1;
    uint16_t attribute = 0;
};

inline constexpr uint16_t CURSOR_HIDDEN = 0xFFFF;

// Rows and columns of the current text mode: 1 to MAX_SCREEN_ROWS by 1 to
// MAX_SCREEN_COLUMNS. A terminal larger than that shows the grid in its top left corner.
void videoMode(int& rows, int& columns);
inline constexpr int MAX_SCREEN_ROWS = 4096;
inline constexpr int MAX_SCREEN_COLUMNS = 4096;

// Characters from (row, column) rightwards, attributes kept. A run past the end of a row
// goes on at column 0 of the next; nothing is written past the last cell, nor from a
// start outside the screen.
void videoWriteChars(int row, int column, const char* text, int count);
// One cell, (attribute << 8) | character, written count times (same wrap rule).
void videoWriteCellN(int row, int column, uint16_t cell, int count);
// One attribute written over count cells, characters kept (same wrap rule).
void videoWriteAttrN(int row, int column, uint8_t attribute, int count);
// count cells as character/attribute byte pairs (2 × count bytes), read or written.
// A read past the last cell leaves the rest of the buffer untouched.
void videoReadCells(int row, int column, uint8_t* cells, int count);
void videoWriteCells(int row, int column, const uint8_t* cells, int count);
// The rectangle's cells move one row up (or down); the row left free takes fillCell.
// The rectangle is clipped to the screen; nothing outside it changes.
void videoScrollUp(int top, int left, int bottom, int right, uint16_t fillCell);
void videoScrollDown(int top, int left, int bottom, int right, uint16_t fillCell);

void videoGetCursorPos(int& row, int& column);
void videoSetCursorPos(int row, int column);
void videoGetCursorShape(CursorShape& shape);
void videoSetCursorShape(const CursorShape& shape);

// ---- keyboard -------------------------------------------------------------------------

// One keystroke as the PC keyboard reports it.
struct Keystroke {
    uint8_t character = 0;
    uint8_t scan = 0;
    uint16_t shiftState = 0;  // the shift-state word at the moment of the key
    bool pasted = false;      // comes from a paste, not from a key pressed
};

// Shift-state word bits.
inline constexpr uint16_t SHIFT_RIGHT = 0x0001;
inline constexpr uint16_t SHIFT_LEFT = 0x0002;
inline constexpr uint16_t SHIFT_CTRL = 0x0004;
inline constexpr uint16_t SHIFT_ALT = 0x0008;
inline constexpr uint16_t SHIFT_SCROLL_LOCK = 0x0010;
inline constexpr uint16_t SHIFT_NUM_LOCK = 0x0020;
inline constexpr uint16_t SHIFT_CAPS_LOCK = 0x0040;
inline constexpr uint16_t SHIFT_INSERT = 0x0080;

// The keyboard buffer holds this many keystrokes typed by hand; more wait in front of it
// (in the terminal's own buffer, or the memory backend's queue) and come in as it drains,
// so that every key typed acts, in order.
inline constexpr int KEYBOARD_BUFFER_SIZE = 16;
// Pasted keystrokes have a room of their own beside them, so that a paste fills a field at
// the speed of the terminal; what of a paste doesn't fit is dropped at once.
inline constexpr int KEYBOARD_PASTE_ROOM = 256;

// The screen changed size (a terminal was resized): a keystroke no keyboard makes, read
// after the keystrokes that came before the change. A burst of changes gives one, however
// full the buffer; videoMode then tells the size to lay the screen out for, and a change
// after that gives another.
inline constexpr uint8_t KEYSTROKE_RESIZE_SCAN = 0xFF;
inline constexpr uint8_t KEYSTROKE_RESIZE_CHARACTER = 0xFF;
// Its code, (scan << 8) | character.
inline constexpr uint16_t KEYSTROKE_RESIZE = 0xFFFF;
constexpr bool isResizeKeystroke(const Keystroke& key) {
    return key.scan == KEYSTROKE_RESIZE_SCAN && key.character == KEYSTROKE_RESIZE_CHARACTER;
}

// Waits for one keystroke. Returns false when the keyboard can't be read (the input
// source has ended).
bool keyboardRead(Keystroke& key);
// Whether a finished keystroke (or a resize) waits; it stays in the buffer.
bool keyboardPeek();
// Whether the keyboard has ended for good (the terminal is gone): reads fail from now on.
bool keyboardEnded();
// Drops every pasted keystroke still in the buffer in one step (a paste where no text is
// wanted, or more of it than a field takes); the keys typed by hand stay, in order.
void keyboardDiscardPasted();
// The shift-state word. Returns false when it can't be read.
bool keyboardShiftState(uint16_t& state);
// Called (on the feeding thread, no lock held) each time a keystroke arrives, the screen
// changes size or the keyboard ends, so that a reader waiting elsewhere can wake at once.
void keyboardSetArrivalListener(void (*listener)());

// ---- mouse ----------------------------------------------------------------------------

// Event state bits (the mouse driver's): 0x01 motion without button, 0x02 motion with
// button 1, 0x04 button 1 down, 0x08 motion with button 2, 0x10 button 2 down,
// 0x20 motion with button 3, 0x40 button 3 down. 0 = all buttons up, no motion.
//
// modifiers: Shift, Ctrl and Alt held at this very report, as it said and as the keyboard
// tells (MOUSE_MODIFIERS bits: SHIFT_LEFT for either Shift key, SHIFT_CTRL, SHIFT_ALT), so
// that a click keeps them even when its release has come and gone before anyone looks.
//
// wheel: a notch of the wheel at the cell, -1 up (away from the user), +1 down; 0 for a
// button or motion event. A notch is no press and no release: its state is the buttons
// held as before, in the "down" bits, so a reader that follows state sees no change.
struct MouseEvent {
    uint16_t state = 0;
    int row = 0;
    int column = 0;
    uint16_t modifiers = 0;
    int8_t wheel = 0;
};

inline constexpr uint16_t MOUSE_MODIFIERS = SHIFT_LEFT | SHIFT_CTRL | SHIFT_ALT;
inline constexpr int8_t MOUSE_WHEEL_UP = -1;
inline constexpr int8_t MOUSE_WHEEL_DOWN = 1;

// Starts queuing the mouse's events, with the backend's mouse reporting switched on;
// false when no mouse can be had. Stopping drops what is queued and wakes the reader.
bool mouseStartEvents();
void mouseStopEvents();
// Which events are queued (same bits as MouseEvent::state). Releases and wheel notches
// always are.
void mouseSetEventMask(uint16_t mask);
// Waits for the next event, in the order they came. Returns false on failure, when the
// events are stopped, or when stop is requested (the caller's loop then checks its stop
// token).
bool mouseReadEvent(MouseEvent& event, std::stop_token stop);
// The pointer's present cell. False while the events are stopped.
bool mousePointerPos(int& row, int& column);

}  // namespace platform
