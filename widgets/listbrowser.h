// The list browser: a framed, scrolling list of any length with one line highlighted.
#pragma once

#include "input/keys.h"
#include "screen/screen.h"

// Text of item n, valid until the next call; never null.
using ListLineFn = const char* (*)(int n);

// Where a list stands: the frame's top-left corner and the lines inside it. Line i takes
// row row + 1 + i, columns column + 1 to column + width; the frame goes round them and the
// scroll bar stands in its right column.
struct ListFrame {
    int row;
    int column;
    int height;  // visible lines, at least 1
    int width;   // characters per line, at least 1
};

// One run of the browser: where the list stands, its colours and what it shows.
struct ListBrowser {
    ListFrame frame;
    TextAttr normalAttr;     // the frame, the title and every line but the current one
    TextAttr highlightAttr;  // the current line
    const char* title;       // centred on the frame's top row when the frame is drawn
    int count;               // items, 0 or more
    ListLineFn lineText;
    // Draw the frame and the title anew; clear, they are on the screen from an earlier
    // run and only the lines' colours are set again.
    bool redrawFrame;
};

// The caller's two variables that hold the list's place: the highlighted item and the item
// on the first line. The browser reads them at entry and keeps them up to date as it
// goes, so a callback or key handler that looks at them sees the place of the moment.
struct ListPosition {
    int& current;
    int& top;
};

// Runs the list until a key it doesn't handle; returns that key (KEY_CLICK for a click on
// the highlighted line, KEY_FAILED when the key read failed, KEY_RESIZE when the screen
// changed its size: the caller lays the list out anew and runs it again). A notch of the
// wheel over the list scrolls it by three lines. A list that reaches past the screen's
// right edge is cut there.
KeyCode browseList(const ListBrowser& list, ListPosition position);
// Draws the list as a run would show it on entry, frame and title included, and its
// scroll bar, without running it (to draw the screen again under a pop-up). The position
// is brought inside the list and its window, as a run does.
void drawList(const ListBrowser& list, ListPosition position);

// Frame of a list whose lines take height rows and width columns from (row + 1,
// column + 1), with its shadow, clipped to the screen.
void drawListFrame(TextAttr attribute, int row, int column, int height, int width);
void fillRectAttr(TextAttr attribute, int row, int column, int height, int width);
