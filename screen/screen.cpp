// Console primitives: each drawing operation is one call into the console, no buffering.
#include "screen/screen.h"

#include <cstring>

#include "platform/console.h"
#include "platform/kernel.h"

int getScreenSize(int* rows, int* columns, int* colours) {
    int r = 0;
    int c = 0;
    platform::videoMode(r, c);
    int type = platform::processType();
    if (rows != nullptr) *rows = r;
    if (columns != nullptr) *columns = c;
    if (colours != nullptr) *colours = 16;
    // Only text sessions have a screen of their own; the console knows no pixel modes,
    // so the other case still reports the character grid.
    return (type == platform::PROCESS_FULL_SCREEN || type == platform::PROCESS_WINDOWED) ? 0 : 1;
}

void writeString(int row, int column, const char* text) {
    if (text == nullptr) return;
    platform::videoWriteChars(row, column, text, static_cast<int>(std::strlen(text)));
}

void writeChars(int row, int column, const char* text, int count) {
    if (text == nullptr || count <= 0) return;
    // strnlen: the text need not be terminated within count characters.
    int length = static_cast<int>(strnlen(text, static_cast<size_t>(count)));
    platform::videoWriteChars(row, column, text, length);
}

void writeChar(int row, int column, char character) {
    const char text[2] = {character, '\0'};
    writeChars(row, column, text, 1);
}

void writeCell(int row, int column, uint16_t cell) {
    platform::videoWriteCellN(row, column, cell, 1);
}

void writeCells(uint16_t cell, int row, int column, int count) {
    platform::videoWriteCellN(row, column, cell, count);
}

void fillAttr(TextAttr attribute, int row, int column, int count) {
    platform::videoWriteAttrN(row, column, attribute, count);
}

void setCursorPos(int row, int column) {
    platform::videoSetCursorPos(row, column);
}

void scrollRectUp(int top, int left, int bottom, int right, uint16_t fillCell) {
    platform::videoScrollUp(top, left, bottom, right, fillCell);
}

void scrollRectDown(int top, int left, int bottom, int right, uint16_t fillCell) {
    platform::videoScrollDown(top, left, bottom, right, fillCell);
}

void padToLength(char* buffer, int length) {
    if (buffer == nullptr || length < 0) return;
    int i = 0;
    while (i < length && buffer[i] != '\0') ++i;
    while (i < length) buffer[i++] = ' ';
    buffer[length] = '\0';
}

void trimTrailingBlanks(char* buffer) {
    if (buffer == nullptr) return;
    size_t length = std::strlen(buffer);
    while (length > 0 && buffer[length - 1] == ' ') --length;
    buffer[length] = '\0';
}
