// Edits one line of text in place, in a field as wide as the text.
#pragma once

#include "input/keys.h"

inline constexpr int EDIT_BUFFER_SIZE = 88;

extern uint8_t resumeEditPos;
extern int lastEditPos;

// Besides the editing keys (arrows, Home, End, Backspace, Del), a field knows the control
// codes Ctrl+A (to the start), Ctrl+E (to the end), Ctrl+K (delete to the end), Ctrl+U
// (empty it) and Ctrl+W (delete the word before the cursor); every other control code is
// ignored, never typed. Esc, Ctrl+C, Tab, Enter and keys without a character end the edit.
// dotPosition: 0 plain text; > 0 numeric with "." after that many characters; < 0
// numeric without a mark (128..137 count as -1).
KeyCode editLine(int row, int column, char* text, int dotPosition, int stopAtEdges);
// As editLine, with only the first visibleWidth cells of the field on the screen (a field
// cut at the edge of its box or of the screen): the part shown follows the cursor, and
// nothing is written past it.
KeyCode editLineIn(int row, int column, int visibleWidth, char* text, int dotPosition,
                   int stopAtEdges);
