// Framed boxes with a drop shadow, saved on the region stack.
#pragma once

#include "screen/screen.h"

// Where a box lies on the screen, frame included, once pulled onto it.
struct BoxPlace {
    int row;
    int column;
    int height;
    int width;
};

// Where drawBox puts a box of height × width asked for at (row, column) on the screen as
// it is now: a negative place becomes 0, and the box is cut at the screen's edges.
BoxPlace placeBox(int row, int column, int height, int width);

// A box of height × width (frame included) at (row, column), pulled onto the screen; the
// area beneath, shadow included, is saved. The caller closes it with closeRegion. Returns
// where the box was drawn.
BoxPlace drawBox(TextAttr attribute, int row, int column, int height, int width);
// Cells from (row, column) rightwards that lie inside the box's interior; 0 when the cell
// is not in it.
int roomInBox(const BoxPlace& box, int row, int column);
// Writes text at (row, column), cut to the box's interior: nothing lands on its frame, past
// the screen's edges or outside the area the box restores.
void writeInBox(const BoxPlace& box, int row, int column, const char* text);
