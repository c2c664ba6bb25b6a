// A one-line notice that waits for a key, and the box it stands in.
#pragma once

#include "input/keys.h"
#include "screen/screen.h"

// Shows the formatted text in a box laid out at (row, column) of a screen of 80 × 25 and
// placed for the screen (placeWindow), waits for a key a pop-up acts on, gives the screen
// back and returns the key. A text longer than 99 bytes is cut.
KeyCode messageBox(int row, int column, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// A one-line box around text, laid out and placed as messageBox's, that does not wait
// (" Wait... "). It is a layer of its own (screen/region.h), placed and drawn again after a
// change of the screen's size. The caller closes it with closeRegion. A text longer than
// 99 bytes is cut.
void noticeBox(TextAttr attribute, int row, int column, const char* text);
