// The list browser: a framed, scrolling list of any length with one line highlighted.
#pragma once

#include "input/keys.h"
#include "screen/screen.h"

// Text of item n, valid until the next call; never null.
using ListLineFn = const char* (*)(int n);

// While set, the next browseList run draws its frame and title anew. The caller owns it;
// the browser only reads it.
extern bool fullRedraw;

KeyCode browseList(TextAttr normalAttr, TextAttr highlightAttr, int row, int column, int height,
                   int width, const char* title, int* current, int* top, int count,
                   ListLineFn lineText);

// Frame of a list whose lines take height rows and width columns from (row + 1,
// column + 1), with its shadow, clipped to the screen.
void drawListFrame(TextAttr attribute, int row, int column, int height, int width);
void fillRectAttr(TextAttr attribute, int row, int column, int height, int width);
