// Framed boxes with a drop shadow one row below and two columns to the right; the area
// beneath, shadow included, is saved on the region stack first.
#include "screen/box.h"

#include <algorithm>
#include <cstring>

#include "screen/region.h"

namespace {

constexpr uint8_t TOP_LEFT = 0xC9;
constexpr uint8_t HORIZONTAL = 0xCD;
constexpr uint8_t TOP_RIGHT = 0xBB;
constexpr uint8_t VERTICAL = 0xBA;
constexpr uint8_t BOTTOM_LEFT = 0xC8;
constexpr uint8_t BOTTOM_RIGHT = 0xBC;
constexpr uint8_t BLANK = 0x20;
constexpr TextAttr SHADOW_ATTR = 0x07;

}  // namespace

// Pulls the box onto the screen: it is always drawn whole, narrower or lower if need be.
BoxPlace placeBox(int row, int column, int height, int width) {
    int rows = 0;
    int columns = 0;
    getScreenSize(&rows, &columns, nullptr);
    BoxPlace box{std::max(row, 0), std::max(column, 0), std::max(height, 1), std::max(width, 1)};
    if (box.column >= columns) box.column = columns - 1;
    if (box.column + box.width > columns) box.width = columns - box.column;
    if (box.row >= rows) box.row = rows - 1;
    if (box.row + box.height > rows) box.height = rows - box.row;
    return box;
}

namespace {

uint16_t cellOf(TextAttr attribute, uint8_t character) {
    return static_cast<uint16_t>((attribute << 8) | character);
}

// One row of the frame: left cell, a run of middle cells, right cell. In a box one
// column wide the right cell lands on the left one, inside the box.
void frameRow(TextAttr attribute, int row, int column, int width, uint8_t left, uint8_t middle,
              uint8_t right) {
    writeCell(row, column, cellOf(attribute, left));
    writeCells(cellOf(attribute, middle), row, column + 1, std::max(width - 2, 0));
    writeCell(row, column + width - 1, cellOf(attribute, right));
}

}  // namespace

BoxPlace drawBox(TextAttr attribute, int row, int column, int height, int width) {
    int rows = 0;
    int columns = 0;
    getScreenSize(&rows, &columns, nullptr);
    BoxPlace box = placeBox(row, column, height, width);
    openRegion(box.row, box.column, box.height + 1, box.width + 2);

    bool sideShadow = box.column + box.width + 2 <= columns;
    int last = box.row + box.height - 1;
    frameRow(attribute, box.row, box.column, box.width, TOP_LEFT, HORIZONTAL, TOP_RIGHT);
    for (int r = box.row + 1; r < last; ++r) {
        frameRow(attribute, r, box.column, box.width, VERTICAL, BLANK, VERTICAL);
        if (sideShadow) fillAttr(SHADOW_ATTR, r, box.column + box.width, 2);
    }
    frameRow(attribute, last, box.column, box.width, BOTTOM_LEFT, HORIZONTAL, BOTTOM_RIGHT);

    bool rowBelow = last + 1 < rows;
    if (sideShadow) {
        fillAttr(SHADOW_ATTR, last, box.column + box.width, 2);
        if (rowBelow) fillAttr(SHADOW_ATTR, last + 1, box.column + 2, box.width);
    } else if (rowBelow) {
        fillAttr(SHADOW_ATTR, last + 1, box.column + 2, std::max(box.width - 2, 0));
    }
    return box;
}

int roomInBox(const BoxPlace& box, int row, int column) {
    if (row <= box.row || row >= box.row + box.height - 1 || column <= box.column) return 0;
    return std::max(box.column + box.width - 1 - column, 0);  // up to the right frame
}

void writeInBox(const BoxPlace& box, int row, int column, const char* text) {
    if (text == nullptr) return;
    // A text that starts left of the interior loses its first characters.
    int skip = std::max(box.column + 1 - column, 0);
    int length = static_cast<int>(std::strlen(text));
    if (skip >= length) return;
    int count = std::min(length - skip, roomInBox(box, row, column + skip));
    if (count > 0) writeChars(row, column + skip, text + skip, count);
}
