// A framed box of labelled input lines, edited with the line editor.
#pragma once

#include "input/keys.h"
#include "screen/screen.h"

inline constexpr int MAX_PROMPT_LINES = 25;

struct PromptLine {
    const char* label;
    char* buffer;
    int dotPosition;
};

// The box is laid out at (row, column) of a screen of 80 × 25 and placed for the screen
// (placeWindow), again after every change of its size. Returns the key that ended the
// dialog, or 0 for Esc. The box stays on the screen (and
// the region stack) for the caller to close.
KeyCode promptDialogLines(TextAttr boxAttr, TextAttr fieldAttr, int row, int column, int height,
                          int width, int fieldOffset, const PromptLine* lines);
// As above, with (label, buffer, dot position) given for each of the height − 2 lines.
KeyCode promptDialog(TextAttr boxAttr, TextAttr fieldAttr, int row, int column, int height,
                     int width, int fieldOffset, ...);
