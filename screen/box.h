// Framed boxes with a drop shadow, saved on the region stack.
#pragma once

#include "screen/screen.h"

// A box of height × width (frame included) at (row, column), pulled onto the screen; the
// area beneath, shadow included, is saved. The caller closes it with closeRegion.
void drawBox(TextAttr attribute, int row, int column, int height, int width);
// A one-line box around text at (row, column); closed with closeRegion.
void textBox(TextAttr attribute, int row, int column, const char* text);
