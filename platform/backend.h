// What a backend sees of the console core: the video-memory grid, the keyboard buffer,
// the shift-state word and the mouse queue, plus hooks through which the terminal
// backend learns of changes. Only platform/ includes this.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/console.h"

namespace platform {

struct BackendHooks {
    void (*videoChanged)() = nullptr;         // after every write to the grid (no lock held)
    void (*beforeInputWait)() = nullptr;      // the program is about to wait for input
    bool (*startMouseReporting)() = nullptr;  // switch mouse reporting on; false: no mouse
    void (*stopMouseReporting)() = nullptr;
    bool (*readShiftState)(uint16_t& state) = nullptr;  // overrides the stored word
};
void setBackendHooks(const BackendHooks& hooks);

// A consistent copy of the screen: cells as (attribute << 8) | character, row by row.
struct ScreenSnapshot {
    int rows = 0;
    int columns = 0;
    std::vector<uint16_t> cells;
    int cursorRow = 0;
    int cursorColumn = 0;
    CursorShape cursor;
    uint64_t generation = 0;  // grows with every change
};
void snapshotScreen(ScreenSnapshot& out);
uint64_t screenGeneration();
// New size, clamped to 1 .. MAX_SCREEN_ROWS / MAX_SCREEN_COLUMNS: what fits is kept, new
// cells are blank in attribute 0x07, and the keyboard reports the resize
// (KEYSTROKE_RESIZE). The same size again changes nothing.
void resizeScreen(int rows, int columns);

// Keyboard side. A full buffer refuses the keystroke (false): the backend keeps it
// waiting in front of the buffer, and feeds it again once the room listener is called.
bool feedKeystroke(const Keystroke& key);
// Called on the reading thread, no lock held, each time a keystroke typed by hand is read
// from a buffer whose typed part was full: there is room for one more now. One listener;
// null for none.
void keyboardSetRoomListener(void (*listener)());
void setShiftStateWord(uint16_t state);
uint16_t shiftStateWord();
void setShiftStateFailing(bool failing);
// Once ended, a keystroke read on an empty buffer fails instead of waiting, and
// keyboardPeek reports that failure as pending input.
void endKeyboard();
// Empties the buffer, clears the shift state and reopens the keyboard.
void resetKeyboard();

// Mouse side: an event from the source, queued when the event mask asks for it, when it
// changes the buttons held, or when it is a wheel notch (which changes no button). The
// pointer cell follows every event.
bool feedMouseEvent(const MouseEvent& event);
void resetMouse();

}  // namespace platform
