// The stack of saved screen rectangles that pop-ups restore when they close, and the
// cursor stack.
#pragma once

#include <cstdint>

inline constexpr int MAX_SAVED_REGIONS = 15;
inline constexpr int MAX_CURSOR_STATES = 32;

struct SavedRegion {
    uint8_t row;
    uint8_t column;
    uint8_t rows;
    uint8_t columns;
    uint8_t* cells;  // rows × columns × 2 bytes: character, attribute
};

struct CursorState {
    uint16_t row;
    uint16_t column;
    uint16_t startLine;
    uint16_t endLine;
    uint16_t width;
    uint16_t attribute;  // 0xFFFF = hidden
};

// Saves the rectangle's cells as the new top region. Ends the program with exit code 4
// when the buffer can't be had.
void openRegion(int row, int column, int rows, int columns);
// Writes the top region back and drops it; "\nremenu error\n" when none is open.
void closeRegion();
// Number of regions open (for tests and the end of the session).
int openRegionCount();

int pushCursorState();
int popCursorState();
void hideCursor();
void showCursor();

// Drops every region and cursor state (tests).
void resetScreenStacks();
