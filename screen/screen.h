// Console primitives: characters, cells and attributes written straight onto the
// screen, the screen-size query, and two small text helpers.
#pragma once

#include <cstdint>

// One byte of colour: background in the high nibble, foreground in the low nibble.
using TextAttr = uint8_t;

// Rows and columns of the screen (colours is 16). Returns 0; 1 when the process has no
// text screen of its own.
int getScreenSize(int* rows, int* columns, int* colours);

// Characters from (row, column) rightwards; the cells keep their attributes.
void writeString(int row, int column, const char* text);
// As writeString, at most count characters.
void writeChars(int row, int column, const char* text, int count);
// One character, keeping the attribute; character 0 writes nothing.
void writeChar(int row, int column, char character);
// One cell, (attribute << 8) | character.
void writeCell(int row, int column, uint16_t cell);
// The same cell count times from (row, column) rightwards.
void writeCells(uint16_t cell, int row, int column, int count);
// Sets the attribute of count cells from (row, column); characters stay.
void fillAttr(TextAttr attribute, int row, int column, int count);
void setCursorPos(int row, int column);
// The rectangle's cells, characters and attributes, move one row up (or down) within it;
// the row left free takes fillCell. Nothing outside the rectangle changes.
void scrollRectUp(int top, int left, int bottom, int right, uint16_t fillCell);
void scrollRectDown(int top, int left, int bottom, int right, uint16_t fillCell);

// Appends blanks up to length characters, or cuts the text there. buffer holds length + 1.
void padToLength(char* buffer, int length);
// Removes trailing blanks (0x20 only).
void trimTrailingBlanks(char* buffer);
