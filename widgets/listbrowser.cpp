// The list browser: shows a window of a list through a line callback, moves the
// highlight and scrolls by key, click and scroll bar, and returns the keys it doesn't use.
#include "widgets/listbrowser.h"

#include <algorithm>
#include <cstring>

#include "screen/region.h"
#include "widgets/scrollbar.h"

namespace {

constexpr uint8_t SHADOW_ATTR = 0x07;
constexpr uint8_t BLANK = 0x20;

uint16_t cellOf(TextAttr attribute, uint8_t character) {
    return static_cast<uint16_t>((attribute << 8) | character);
}

// Writes count blanks as characters only, so the cells keep their colours.
void writeBlanks(int row, int column, int count) {
    static const char blanks[] = "                                                                ";
    constexpr int chunk = sizeof(blanks) - 1;
    while (count > 0) {
        int n = std::min(count, chunk);
        writeChars(row, column, blanks, n);
        column += n;
        count -= n;
    }
}

// One run of the browser: the list's description unpacked, and the caller's position.
struct Browser {
    TextAttr normalAttr;
    TextAttr highlightAttr;
    int frameRow;
    int frameColumn;
    int height;
    int width;
    int count;
    ListLineFn lineText;
    // The caller's variables, kept current throughout the run.
    int& current;
    int& top;
    // The lines, and the columns of each, inside the frame as it is drawn on the screen: a
    // list that reaches past an edge is cut there, never run on into the next row or over
    // its own frame.
    int shownLines = 0;
    int shownWidth = 0;
    ScrollBar scrollBar{};

    int lineRow(int line) const { return frameRow + 1 + line; }
    int firstColumn() const { return frameColumn + 1; }
    int lastColumn() const { return frameColumn + width; }

    bool shown(int line) const { return line < shownLines; }

    // Item n on a line: its text, cut to width, then blanks to the end of the line.
    void writeItem(int item, int line) const {
        if (!shown(line)) return;
        const char* text = lineText(item);
        int length = static_cast<int>(strnlen(text, static_cast<size_t>(shownWidth)));
        writeChars(lineRow(line), firstColumn(), text, length);
        writeBlanks(lineRow(line), firstColumn() + length, shownWidth - length);
    }

    // On a line that a scroll has just blanked: the text alone.
    void writeItemIntoBlank(int item, int line) const {
        if (shown(line)) writeChars(lineRow(line), firstColumn(), lineText(item), shownWidth);
    }

    void writeBlankLine(int line) const {
        if (shown(line)) writeBlanks(lineRow(line), firstColumn(), shownWidth);
    }

    void setLineAttr(TextAttr attribute, int line) const {
        if (shown(line)) fillAttr(attribute, lineRow(line), firstColumn(), shownWidth);
    }
    void unhighlight() const { setLineAttr(normalAttr, current - top); }
    void highlight() const { setLineAttr(highlightAttr, current - top); }

    // Lines firstLine..lastLine move by one line; the frame and the bar stay.
    void scrollUp(int firstLine, int lastLine) const {
        lastLine = std::min(lastLine, shownLines - 1);
        if (firstLine > lastLine || shownWidth == 0) return;
        scrollRectUp(lineRow(firstLine), firstColumn(), lineRow(lastLine),
                     firstColumn() + shownWidth - 1, cellOf(normalAttr, BLANK));
    }
    void scrollDown(int firstLine, int lastLine) const {
        lastLine = std::min(lastLine, shownLines - 1);
        if (firstLine > lastLine || shownWidth == 0) return;
        scrollRectDown(lineRow(firstLine), firstColumn(), lineRow(lastLine),
                       firstColumn() + shownWidth - 1, cellOf(normalAttr, BLANK));
    }

    // The thumb shows the top line.
    void drawThumb() { drawScrollThumb(scrollBar, top); }

    void redraw() {
        int line = 0;
        for (; line < height && line < count; ++line) writeItem(top + line, line);
        for (; line < height; ++line) writeBlankLine(line);
        drawThumb();
        highlight();
    }
};

enum class After { Nothing, Highlight, Redraw, End };

After keyUp(Browser& b) {
    if (b.current > b.top) {
        b.unhighlight();
        --b.current;
        return After::Highlight;
    }
    if (b.top == 0) return After::Nothing;
    --b.top;
    --b.current;
    // A one-line window has no second line to scroll into.
    if (b.height == 1) return After::Redraw;
    b.scrollDown(1, b.height - 1);
    b.writeItem(b.current, 0);
    b.writeItemIntoBlank(b.current + 1, 1);
    b.drawThumb();
    return After::Highlight;
}

After keyDown(Browser& b) {
    if (b.current < b.top + b.height - 1 && b.current < b.count - 1) {
        b.unhighlight();
        ++b.current;
        return After::Highlight;
    }
    if (b.current >= b.count - 1) return After::Nothing;
    ++b.top;
    ++b.current;
    if (b.height == 1) return After::Redraw;
    b.scrollUp(0, b.height - 2);
    b.writeItem(b.current, b.height - 1);
    b.writeItemIntoBlank(b.current - 1, b.height - 2);
    b.drawThumb();
    return After::Highlight;
}

After keyPageUp(Browser& b) {
    if (b.current == 0) return After::Nothing;
    b.unhighlight();
    if (b.current != b.top) {
        b.current = b.top;
        return After::Highlight;
    }
    b.current = std::max(b.current - b.height, 0);
    b.top = std::max(b.top - b.height, 0);
    return After::Redraw;
}

After keyPageDown(Browser& b) {
    if (b.current >= b.count - 1) return After::Nothing;
    b.unhighlight();
    if (b.current != b.top + b.height - 1) {
        b.current = std::min(b.top + b.height - 1, b.count - 1);
        return After::Highlight;
    }
    b.current += b.height;
    b.top += b.height;
    if (b.current >= b.count) b.current = b.count - 1;
    if (b.top + b.height > b.count) b.top = std::max(b.count - b.height, 0);
    return After::Redraw;
}

// The window moves by one line; the highlight keeps its screen line k.
After keyShiftUp(Browser& b) {
    if (b.top == 0) return After::Nothing;
    --b.top;
    --b.current;
    int k = b.current - b.top;
    if (k > 1) b.scrollDown(0, k - 1);
    b.writeItem(b.top, 0);
    b.writeItem(b.current, k);
    if (b.top + b.height - b.current > 2) b.scrollDown(k + 1, b.height - 1);
    if (k < b.height - 1) b.writeItem(b.current + 1, k + 1);
    b.drawThumb();
    return After::Nothing;
}

After keyShiftDown(Browser& b) {
    if (b.top + b.height >= b.count) return After::Nothing;
    ++b.top;
    ++b.current;
    int k = b.current - b.top;
    if (k > 1) b.scrollUp(0, k - 1);
    if (k > 0) b.writeItem(b.current - 1, k - 1);
    b.writeItem(b.current, k);
    if (b.top + b.height - b.current > 2) b.scrollUp(k + 1, b.height - 1);
    if (k < b.height - 1) b.writeItem(b.top + b.height - 1, b.height - 1);
    b.drawThumb();
    return After::Nothing;
}

// The thumb was dragged: follow it, by a one-line scroll where the drag moved one line.
After scrollBarMoved(Browser& b) {
    int oldTop = b.top;
    int oldCurrent = b.current;
    int position = getScrollBarPos(b.scrollBar);
    position = std::clamp(position, 0, std::max(b.count - b.height, 0));
    if (position == oldTop) return After::Nothing;
    b.top = position;
    if (b.current < b.top) b.current = b.top;
    if (b.current > b.top + b.height - 1) b.current = b.top + b.height - 1;

    if (b.height >= 2 && b.top == oldTop + 1) {
        if (b.current == oldCurrent) {
            b.scrollUp(0, b.height - 1);
        } else {
            b.scrollUp(1, b.height - 1);
            b.writeItem(b.current, 0);
        }
        b.writeItemIntoBlank(b.top + b.height - 1, b.height - 1);
        return After::Highlight;
    }
    if (b.height >= 2 && b.top == oldTop - 1) {
        if (b.current == oldCurrent) {
            b.scrollDown(0, b.height - 1);
        } else {
            b.scrollDown(0, b.height - 2);
            b.writeItem(b.current, b.height - 1);
        }
        b.writeItemIntoBlank(b.top, 0);
        return After::Highlight;
    }
    b.setLineAttr(b.normalAttr, oldCurrent - oldTop);
    return After::Redraw;
}

After click(Browser& b, KeyCode& key) {
    int row = mouseRow / MOUSE_UNITS_PER_CELL;
    int column = mouseColumn / MOUSE_UNITS_PER_CELL;
    int line = row - b.lineRow(0);
    if (line >= 0 && line < b.height && column >= b.firstColumn() &&
        column < b.firstColumn() + b.shownWidth) {
        int item = b.top + line;
        if (item < b.count) {
            if (item == b.current) {
                key = KEY_CLICK;
                return After::End;
            }
            b.unhighlight();
            b.current = item;
        }
    }
    return After::Redraw;
}

// A notch of the wheel over the list, its frame or its bar scrolls the window by three
// lines, the highlight keeping its screen line; anywhere else it does nothing.
constexpr int WHEEL_LINES = 3;

After wheel(Browser& b, KeyCode key) {
    int row = mouseRow / MOUSE_UNITS_PER_CELL;
    int column = mouseColumn / MOUSE_UNITS_PER_CELL;
    bool over = row >= b.frameRow && row <= b.frameRow + b.height + 1 && column >= b.frameColumn &&
                column <= b.frameColumn + b.width + 1;
    if (!over) return After::Nothing;
    for (int i = 0; i < WHEEL_LINES; ++i) {
        if (key == KEY_WHEEL_UP) {
            keyShiftUp(b);
        } else {
            keyShiftDown(b);
        }
    }
    return After::Nothing;
}

KeyCode readListKey() {
    KeyCode key = getKeyHook();
    if (shiftStateHas(getShiftState(), SHIFT_STATE_SCROLL_LOCK) &&
        (key == KEY_UP || key == KEY_DOWN || key == KEY_SHIFT_UP || key == KEY_SHIFT_DOWN)) {
        key ^= KEY_SHIFT_ARROW;
    }
    return key;
}

After act(Browser& b, KeyCode& key) {
    switch (key) {
        case KEY_UP:
            return keyUp(b);
        case KEY_DOWN:
            return keyDown(b);
        case KEY_PAGE_UP:
            return keyPageUp(b);
        case KEY_PAGE_DOWN:
            return keyPageDown(b);
        case KEY_HOME:
            if (b.current == b.top) return After::Nothing;
            b.unhighlight();
            b.current = b.top;
            return After::Highlight;
        case KEY_END:
            if (b.current == b.top + b.height - 1 || b.count == 0) return After::Nothing;
            b.unhighlight();
            b.current = std::min(b.top + b.height - 1, b.count - 1);
            return After::Highlight;
        case KEY_CTRL_PAGE_UP:
        case KEY_CTRL_HOME:
            if (b.current == 0) return After::Nothing;
            b.unhighlight();
            b.current = 0;
            b.top = 0;
            return After::Redraw;
        case KEY_CTRL_PAGE_DOWN:
        case KEY_CTRL_END:
            if (b.current >= b.count - 1) return After::Nothing;
            b.unhighlight();
            b.top = std::max(b.count - b.height, 0);
            b.current = b.count - 1;
            return After::Redraw;
        case KEY_SHIFT_UP:
            return keyShiftUp(b);
        case KEY_SHIFT_DOWN:
            return keyShiftDown(b);
        case KEY_SCROLLBAR_MOVED:
            return scrollBarMoved(b);
        case KEY_CLICK:
            return click(b, key);
        case KEY_WHEEL_UP:
        case KEY_WHEEL_DOWN:
            return wheel(b, key);
        default:
            return After::End;
    }
}

}  // namespace

void drawListFrame(TextAttr attribute, int row, int column, int height, int width) {
    int screenRows = 0, screenColumns = 0, colours = 0;
    getScreenSize(&screenRows, &screenColumns, &colours);
    int fh = height + 2;
    int fw = width + 2;
    row = std::max(row, 0);
    column = std::max(column, 0);
    if (fh <= 0) fh = 1;
    if (fw <= 0) fw = 1;
    if (column >= screenColumns) column = screenColumns - 1;
    if (column + fw > screenColumns) fw = screenColumns - column;
    if (row >= screenRows) row = screenRows - 1;
    if (row + fh > screenRows) fh = screenRows - row;

    writeCell(row, column, cellOf(attribute, 0xC9));
    writeCells(cellOf(attribute, 0xCD), row, column + 1, fw - 2);
    writeCell(row, column + fw - 1, cellOf(attribute, 0xBB));

    int bottom = row + fh - 1;
    bool sideShadow = column + fw + 2 <= screenColumns;
    for (int r = row + 1; r < bottom; ++r) {
        writeCell(r, column, cellOf(attribute, 0xBA));
        writeCells(cellOf(attribute, BLANK), r, column + 1, fw - 2);
        writeCell(r, column + fw - 1, cellOf(attribute, 0xBA));
        if (sideShadow) fillAttr(SHADOW_ATTR, r, column + fw, 2);
    }

    writeCell(bottom, column, cellOf(attribute, 0xC8));
    writeCells(cellOf(attribute, 0xCD), bottom, column + 1, fw - 2);
    writeCell(bottom, column + fw - 1, cellOf(attribute, 0xBC));
    if (sideShadow) fillAttr(SHADOW_ATTR, bottom, column + fw, 2);

    if (column + 3 < screenColumns && bottom + 1 < screenRows) {
        fillAttr(SHADOW_ATTR, bottom + 1, column + 2, sideShadow ? fw : fw - 2);
    }
}

void fillRectAttr(TextAttr attribute, int row, int column, int height, int width) {
    for (int r = row; r < row + height; ++r) fillAttr(attribute, r, column, width);
}

namespace {

Browser browserFor(const ListBrowser& list, ListPosition position) {
    const ListFrame& frame = list.frame;
    Browser b{list.normalAttr, list.highlightAttr, frame.row,     frame.column,     frame.height,
              frame.width,     list.count,         list.lineText, position.current, position.top};
    int screenRows = 0, screenColumns = 0;
    getScreenSize(&screenRows, &screenColumns, nullptr);
    // The frame is cut at the screen's edges with its sides kept: the lines end inside.
    int frameRows = std::min(frame.height + 2, screenRows - std::max(frame.row, 0));
    int frameColumns = std::min(frame.width + 2, screenColumns - std::max(frame.column, 0));
    b.shownLines = std::clamp(frameRows - 2, 0, frame.height);
    b.shownWidth = std::clamp(frameColumns - 2, 0, frame.width);
    return b;
}

// The position brought inside the list and its window, as every run begins.
void normalise(Browser& b) {
    int& current = b.current;
    int& top = b.top;
    if (top < 0) top = 0;
    if (current >= b.count) current = b.count - 1;
    if (current < 0) current = 0;
    if (top > b.count - b.height) top = std::max(b.count - b.height, 0);
    if (top > current) top = current;
    if (top + b.height <= current) top = current - b.height + 1;
}

// The frame, and the title centred on its top row, cut where the frame is cut. A frame
// whose corner lies off the screen is not drawn: pulled onto it, it would land outside
// the area its caller saved.
void drawFrameAndTitle(const Browser& b, const char* title) {
    int screenRows = 0, screenColumns = 0;
    getScreenSize(&screenRows, &screenColumns, nullptr);
    if (b.frameRow >= screenRows || b.frameColumn >= screenColumns) return;
    drawListFrame(b.normalAttr, b.frameRow, b.frameColumn, b.height, b.width);
    // Centred on what the screen shows of the frame.
    int pad = std::max(b.shownWidth - static_cast<int>(strlen(title)), 0);
    int start = b.firstColumn() + pad / 2;
    writeChars(b.frameRow, start, title, b.firstColumn() + b.shownWidth - start);
}

}  // namespace

void drawList(const ListBrowser& list, ListPosition position) {
    Browser b = browserFor(list, position);
    normalise(b);
    drawFrameAndTitle(b, list.title);
    layOutScrollBar(b.scrollBar, b.lineRow(0), b.lastColumn() + 1, b.height, b.count, b.top);
    b.redraw();
}

KeyCode browseList(const ListBrowser& list, ListPosition position) {
    Browser b = browserFor(list, position);
    pushCursorState();
    hideCursor();
    normalise(b);
    int& current = b.current;
    int& top = b.top;
    int height = list.frame.height;

    if (list.redrawFrame) {
        drawFrameAndTitle(b, list.title);
    } else {
        int line = current - top;
        int lines = std::min(height, b.shownLines);
        b.highlight();
        fillRectAttr(list.normalAttr, b.lineRow(0), b.firstColumn(), std::min(line, lines),
                     b.shownWidth);
        fillRectAttr(list.normalAttr, b.lineRow(line + 1), b.firstColumn(), lines - line - 1,
                     b.shownWidth);
    }

    openScrollBar(b.scrollBar, b.lineRow(0), b.lastColumn() + 1, height, b.count, top);
    b.redraw();

    KeyCode key = KEY_FAILED;
    for (;;) {
        key = readListKey();
        After after = act(b, key);
        if (after == After::End) break;
        if (after == After::Highlight) b.highlight();
        if (after == After::Redraw) b.redraw();
    }

    closeScrollBar();
    popCursorState();
    return key;
}
