// Key codes, the queue of pending keys, and the hook through which every widget reads
// its next key.
#pragma once

#include <atomic>
#include <cstdint>

// (scan code << 8) | character for keyboard keys; 0xC000 plus button and shift bits for
// mouse clicks; 0xBA1C and 0xBA2C..0xBA30 for the scroll bar; -1 a failed read; 0 no key.
using KeyCode = int32_t;

inline constexpr KeyCode KEY_FAILED = -1;
inline constexpr KeyCode KEY_ESC = 0x011B;
inline constexpr KeyCode KEY_BACKSPACE = 0x0E08;
inline constexpr KeyCode KEY_TAB = 0x0F09;
inline constexpr KeyCode KEY_ENTER = 0x1C0D;
inline constexpr KeyCode KEY_LOWER_Q = 0x1071;
inline constexpr KeyCode KEY_UPPER_Q = 0x1051;
inline constexpr KeyCode KEY_LOWER_F = 0x2166;
inline constexpr KeyCode KEY_UPPER_F = 0x2146;
inline constexpr KeyCode KEY_CTRL_C = 0x2E03;
inline constexpr KeyCode KEY_ALT_X = 0x2D00;
inline constexpr KeyCode KEY_F1 = 0x3B00;
inline constexpr KeyCode KEY_F2 = 0x3C00;
inline constexpr KeyCode KEY_F3 = 0x3D00;
inline constexpr KeyCode KEY_F4 = 0x3E00;
inline constexpr KeyCode KEY_F5 = 0x3F00;
inline constexpr KeyCode KEY_F6 = 0x4000;
inline constexpr KeyCode KEY_F7 = 0x4100;
inline constexpr KeyCode KEY_F8 = 0x4200;
inline constexpr KeyCode KEY_F9 = 0x4300;
inline constexpr KeyCode KEY_F10 = 0x4400;
inline constexpr KeyCode KEY_SHIFT_F1 = 0x5400;
inline constexpr KeyCode KEY_SHIFT_F7 = 0x5A00;
inline constexpr KeyCode KEY_SHIFT_F10 = 0x5D00;
inline constexpr KeyCode KEY_CTRL_F1 = 0x5E00;
inline constexpr KeyCode KEY_CTRL_F10 = 0x6700;
inline constexpr KeyCode KEY_ALT_F1 = 0x6800;
inline constexpr KeyCode KEY_ALT_F3 = 0x6A00;
inline constexpr KeyCode KEY_ALT_F6 = 0x6D00;
inline constexpr KeyCode KEY_ALT_F7 = 0x6E00;
inline constexpr KeyCode KEY_ALT_F10 = 0x7100;
inline constexpr KeyCode KEY_HOME = 0x4700;
inline constexpr KeyCode KEY_UP = 0x4800;
inline constexpr KeyCode KEY_PAGE_UP = 0x4900;
inline constexpr KeyCode KEY_LEFT = 0x4B00;
inline constexpr KeyCode KEY_RIGHT = 0x4D00;
inline constexpr KeyCode KEY_END = 0x4F00;
inline constexpr KeyCode KEY_DOWN = 0x5000;
inline constexpr KeyCode KEY_PAGE_DOWN = 0x5100;
inline constexpr KeyCode KEY_INSERT = 0x5200;
inline constexpr KeyCode KEY_DELETE = 0x5300;
inline constexpr KeyCode KEY_CTRL_END = 0x7500;
inline constexpr KeyCode KEY_CTRL_PAGE_DOWN = 0x7600;
inline constexpr KeyCode KEY_CTRL_HOME = 0x7700;
inline constexpr KeyCode KEY_ALT_1 = 0x7800;
inline constexpr KeyCode KEY_ALT_2 = 0x7900;
inline constexpr KeyCode KEY_ALT_3 = 0x7A00;
inline constexpr KeyCode KEY_ALT_4 = 0x7B00;
inline constexpr KeyCode KEY_ALT_5 = 0x7C00;
inline constexpr KeyCode KEY_ALT_6 = 0x7D00;
inline constexpr KeyCode KEY_ALT_7 = 0x7E00;
inline constexpr KeyCode KEY_ALT_8 = 0x7F00;
inline constexpr KeyCode KEY_ALT_9 = 0x8000;
inline constexpr KeyCode KEY_ALT_0 = 0x8100;
inline constexpr KeyCode KEY_CTRL_PAGE_UP = 0x8400;
inline constexpr KeyCode KEY_SHIFT_ARROW = 0x10000;
inline constexpr KeyCode KEY_SHIFT_UP = 0x14800;
inline constexpr KeyCode KEY_SHIFT_DOWN = 0x15000;
inline constexpr KeyCode KEY_SHIFT_LEFT = 0x14B00;
inline constexpr KeyCode KEY_SHIFT_RIGHT = 0x14D00;

// Input that is not a keystroke: the screen changed its size (the screen-size query gives
// the new one), and one notch of the mouse wheel at the pointer position that goes with
// it. Their character byte is 0, so a widget that ends on keys it doesn't know ends on
// them too and hands them back.
inline constexpr KeyCode KEY_RESIZE = 0x20000;
inline constexpr KeyCode KEY_WHEEL_UP = 0x30000;
inline constexpr KeyCode KEY_WHEEL_DOWN = 0x40000;
// The log being followed changed: handed to the main list by its key bar, never read
// from the keyboard.
inline constexpr KeyCode KEY_LOG_CHANGED = 0x50000;

// Mouse clicks.
inline constexpr KeyCode CLICK_BASE = 0xC000;
inline constexpr KeyCode CLICK_BUTTON1 = 0x0100;
inline constexpr KeyCode CLICK_BUTTON2 = 0x0200;
inline constexpr KeyCode CLICK_BUTTON3 = 0x0400;
inline constexpr KeyCode CLICK_SHIFT = 0x0800;
inline constexpr KeyCode CLICK_CTRL = 0x1000;
inline constexpr KeyCode CLICK_ALT = 0x2000;
inline constexpr KeyCode KEY_CLICK = 0xC100;
inline constexpr KeyCode KEY_SHIFT_CLICK = 0xC900;
inline constexpr KeyCode KEY_CTRL_CLICK = 0xD100;
inline constexpr KeyCode KEY_ALT_CLICK = 0xE100;

// Bits of the shift-state word that getShiftState returns.
inline constexpr int SHIFT_STATE_RIGHT_SHIFT = 0x0001;
inline constexpr int SHIFT_STATE_LEFT_SHIFT = 0x0002;
inline constexpr int SHIFT_STATE_EITHER_SHIFT = SHIFT_STATE_RIGHT_SHIFT | SHIFT_STATE_LEFT_SHIFT;
inline constexpr int SHIFT_STATE_CTRL = 0x0004;
inline constexpr int SHIFT_STATE_ALT = 0x0008;
inline constexpr int SHIFT_STATE_SCROLL_LOCK = 0x0010;
inline constexpr int SHIFT_STATE_INSERT = 0x0080;

// Whether a getShiftState result has any of bits set; a failed query (-1) has none.
inline bool shiftStateHas(int state, int bits) {
    return state != -1 && (state & bits) != 0;
}

inline constexpr int KEY_QUEUE_SLOTS = 64;
inline constexpr int MOUSE_UNITS_PER_CELL = 8;
inline constexpr int INPUT_POLL_MS = 30;
inline constexpr int LOCK_TIMEOUT_MS = 10000;
inline constexpr int SHIFT_STATE_TRIES = 30;

using KeyReader = KeyCode (*)();

// How every widget reads its next key; starts as readKeyDefault.
extern KeyReader getKeyHook;
// Pointer position (mouse units, cell × 8) that goes with the last key read. Atomic
// because the mouse reader and the repeat thread write it too.
extern std::atomic<int32_t> mouseRow;
extern std::atomic<int32_t> mouseColumn;
// The Shift, Ctrl and Alt bits (SHIFT_STATE_*) of the mouse report that goes with the last
// key read: a click keeps the modifiers its report carried, even when the button is up
// again before the click is read. 0 with a keystroke.
extern std::atomic<int32_t> mouseModifiers;
// Set while readKeyDefault runs a bound key handler.
extern bool inKeyHandler;

KeyCode readKeyDefault();
int peekKey();
// Pasted text reaches readKeyDefault only while a text field accepts it; elsewhere a
// paste is dropped whole. Returns the previous setting.
bool acceptPastedKeys(bool accept);
// Whether the last key readKeyDefault returned was typed by a paste.
bool keyWasPasted();
// Drops the rest of every paste still waiting, in one step (a full field).
void discardPastedKeys();
// True once the keyboard has ended for good (the terminal is gone): a loop that waits for
// something other than a key (a drag, a scan) ends too, since nothing will end it.
bool inputEnded();
// Ends a wait in waitForInput early without a key, so that the waiter looks again at
// what else it waits for (a followed log that changed). Safe from any thread.
void wakeKeyWait();
// Waits at most ms for input to be pending (a queued key or a keystroke); returns what
// peekKey then returns. Wakes as soon as something arrives. Goes by the input clock
// (input/timing.h).
int waitForInput(int ms);
int getShiftState();
void pushKeyBack(KeyCode key);
void pushKeyFront(KeyCode key);
// keys ends with 0.
void pushKeys(const KeyCode* keys);
// Queues a key of the mouse with the pointer cell and the modifiers that go with it.
void pushMouseKey(KeyCode key, int row, int column, int modifiers);

// Empties the queue and puts hook, position and flags back to their start values (tests).
void resetKeyQueue();
