// The list browser: shows a window of a list through a line callback, moves the
// highlight and scrolls by key, click and scroll bar, and returns the keys it doesn't use.
#include "widgets/listbrowser.h"

#include <algorithm>
#include <cstring>

#include "platform/console.h"
#include "screen/region.h"
#include "widgets/scrollbar.h"

bool fullRedraw = true;

namespace {

constexpr uint8_t SHADOW_ATTR = 0x07;
constexpr uint8_t BLANK = 0x20;
constexpr uint16_t SCROLL_LOCK_BIT = 0x0010;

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

struct Browser {
    TextAttr normalAttr;
    TextAttr highlightAttr;
    int R, C, H, W;
    int count;
    ListLineFn lineText;
    // The caller's variables, kept current throughout the run.
    int& c;
    int& t;

    int lineRow(int line) const { return R + 1 + line; }

    // Item n on a line: its text, cut to W, then blanks to the end of the line.
    void writeItem(int item, int line) const {
        const char* text = lineText(item);
        int length = static_cast<int>(strnlen(text, static_cast<size_t>(W)));
        writeChars(lineRow(line), C + 1, text, length);
        writeBlanks(lineRow(line), C + 1 + length, W - length);
    }

    // On a line that a scroll has just blanked: the text alone.
    void writeItemIntoBlank(int item, int line) const {
        writeChars(lineRow(line), C + 1, lineText(item), W);
    }

    void writeBlankLine(int line) const { writeBlanks(lineRow(line), C + 1, W); }

    void setLineAttr(TextAttr attribute, int line) const {
        fillAttr(attribute, lineRow(line), C + 1, W);
    }
    void unhighlight() const { setLineAttr(normalAttr, c - t); }
    void highlight() const { setLineAttr(highlightAttr, c - t); }

    // Rows firstRow..lastRow of the lines' columns move by one line.
    void scrollUp(int firstRow, int lastRow) const {
        platform::videoScrollUp(firstRow, C + 1, lastRow, C + W, cellOf(normalAttr, BLANK));
    }
    void scrollDown(int firstRow, int lastRow) const {
        platform::videoScrollDown(firstRow, C + 1, lastRow, C + W, cellOf(normalAttr, BLANK));
    }

    void redraw() const {
        int line = 0;
        for (; line < H && line < count; ++line) writeItem(t + line, line);
        for (; line < H; ++line) writeBlankLine(line);
        drawScrollThumb(t);
        highlight();
    }
};

enum class After { Nothing, Highlight, Redraw, End };

After keyUp(Browser& b) {
    if (b.c > b.t) {
        b.unhighlight();
        --b.c;
        return After::Highlight;
    }
    if (b.t == 0) return After::Nothing;
    --b.t;
    --b.c;
    // A one-line window has no second line to scroll into.
    if (b.H == 1) return After::Redraw;
    b.scrollDown(b.R + 2, b.R + b.H);
    b.writeItem(b.c, 0);
    b.writeItemIntoBlank(b.c + 1, 1);
    drawScrollThumb(b.t);
    return After::Highlight;
}

After keyDown(Browser& b) {
    if (b.c < b.t + b.H - 1 && b.c < b.count - 1) {
        b.unhighlight();
        ++b.c;
        return After::Highlight;
    }
    if (b.c >= b.count - 1) return After::Nothing;
    ++b.t;
    ++b.c;
    if (b.H == 1) return After::Redraw;
    b.scrollUp(b.R + 1, b.R + b.H - 1);
    b.writeItem(b.c, b.H - 1);
    b.writeItemIntoBlank(b.c - 1, b.H - 2);
    drawScrollThumb(b.t);
    return After::Highlight;
}

After keyPageUp(Browser& b) {
    if (b.c == 0) return After::Nothing;
    b.unhighlight();
    if (b.c != b.t) {
        b.c = b.t;
        return After::Highlight;
    }
    b.c = std::max(b.c - b.H, 0);
    b.t = std::max(b.t - b.H, 0);
    return After::Redraw;
}

After keyPageDown(Browser& b) {
    if (b.c >= b.count - 1) return After::Nothing;
    b.unhighlight();
    if (b.c != b.t + b.H - 1) {
        b.c = std::min(b.t + b.H - 1, b.count - 1);
        return After::Highlight;
    }
    b.c += b.H;
    b.t += b.H;
    if (b.c >= b.count) b.c = b.count - 1;
    if (b.t + b.H > b.count) b.t = std::max(b.count - b.H, 0);
    return After::Redraw;
}

// The window moves by one line; the highlight keeps its screen line k.
After keyShiftUp(Browser& b) {
    if (b.t == 0) return After::Nothing;
    --b.t;
    --b.c;
    int k = b.c - b.t;
    if (k > 1) b.scrollDown(b.R + 1, b.R + k);
    b.writeItem(b.t, 0);
    b.writeItem(b.c, k);
    if (b.t + b.H - b.c > 2) b.scrollDown(b.R + k + 2, b.R + b.H);
    if (k < b.H - 1) b.writeItem(b.c + 1, k + 1);
    drawScrollThumb(b.t);
    return After::Nothing;
}

After keyShiftDown(Browser& b) {
    if (b.t + b.H >= b.count) return After::Nothing;
    ++b.t;
    ++b.c;
    int k = b.c - b.t;
    if (k > 1) b.scrollUp(b.R + 1, b.R + k);
    if (k > 0) b.writeItem(b.c - 1, k - 1);
    b.writeItem(b.c, k);
    if (b.t + b.H - b.c > 2) b.scrollUp(b.R + k + 2, b.R + b.H);
    if (k < b.H - 1) b.writeItem(b.t + b.H - 1, b.H - 1);
    drawScrollThumb(b.t);
    return After::Nothing;
}

// The thumb was dragged: follow it, by a one-line scroll where the drag moved one line.
After scrollBarMoved(Browser& b) {
    int t0 = b.t;
    int c0 = b.c;
    int position = getScrollBarPos();
    if (position < 0) return After::Nothing;  // no level of ours to ask
    position = std::clamp(position, 0, std::max(b.count - b.H, 0));
    if (position == t0) return After::Nothing;
    b.t = position;
    if (b.c < b.t) b.c = b.t;
    if (b.c > b.t + b.H - 1) b.c = b.t + b.H - 1;

    int R = b.R, H = b.H;
    if (H >= 2 && b.t == t0 + 1) {
        if (b.c == c0) {
            b.scrollUp(R + 1, R + H);
        } else {
            b.scrollUp(R + 2, R + H);
            b.writeItem(b.c, 0);
        }
        b.writeItemIntoBlank(b.t + H - 1, H - 1);
        return After::Highlight;
    }
    if (H >= 2 && b.t == t0 - 1) {
        if (b.c == c0) {
            b.scrollDown(R + 1, R + H);
        } else {
            b.scrollDown(R + 1, R + H - 1);
            b.writeItem(b.c, H - 1);
        }
        b.writeItemIntoBlank(b.t, 0);
        return After::Highlight;
    }
    b.setLineAttr(b.normalAttr, c0 - t0);
    return After::Redraw;
}

After click(Browser& b, KeyCode& key) {
    int y = mouseRow / MOUSE_UNITS_PER_CELL;
    int x = mouseColumn / MOUSE_UNITS_PER_CELL;
    if (y > b.R && y <= b.R + b.H && x > b.C && x <= b.C + b.W) {
        int item = b.t + y - b.R - 1;
        if (item < b.count) {
            if (item == b.c) {
                key = KEY_CLICK;
                return After::End;
            }
            b.unhighlight();
            b.c = item;
        }
    }
    return After::Redraw;
}

KeyCode readListKey() {
    KeyCode key = getKeyHook();
    int state = getShiftState();
    if (state != -1 && (state & SCROLL_LOCK_BIT) != 0 &&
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
            if (b.c == b.t) return After::Nothing;
            b.unhighlight();
            b.c = b.t;
            return After::Highlight;
        case KEY_END:
            if (b.c == b.t + b.H - 1 || b.count == 0) return After::Nothing;
            b.unhighlight();
            b.c = std::min(b.t + b.H - 1, b.count - 1);
            return After::Highlight;
        case KEY_CTRL_PAGE_UP:
        case KEY_CTRL_HOME:
            if (b.c == 0) return After::Nothing;
            b.unhighlight();
            b.c = 0;
            b.t = 0;
            return After::Redraw;
        case KEY_CTRL_PAGE_DOWN:
        case KEY_CTRL_END:
            if (b.c >= b.count - 1) return After::Nothing;
            b.unhighlight();
            b.t = std::max(b.count - b.H, 0);
            b.c = b.count - 1;
            return After::Redraw;
        case KEY_SHIFT_UP:
            return keyShiftUp(b);
        case KEY_SHIFT_DOWN:
            return keyShiftDown(b);
        case KEY_SCROLLBAR_MOVED:
            return scrollBarMoved(b);
        case KEY_CLICK:
            return click(b, key);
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

KeyCode browseList(TextAttr normalAttr, TextAttr highlightAttr, int row, int column, int height,
                   int width, const char* title, int* current, int* top, int count,
                   ListLineFn lineText) {
    Browser b{normalAttr, highlightAttr, row,      column,   height,
              width,      count,         lineText, *current, *top};
    pushCursorState();
    hideCursor();

    int& c = b.c;
    int& t = b.t;
    if (t < 0) t = 0;
    if (c >= count) c = count - 1;
    if (c < 0) c = 0;
    if (t > count - height) t = std::max(count - height, 0);
    if (t > c) t = c;
    if (t + height <= c) t = c - height + 1;

    if (fullRedraw) {
        drawListFrame(normalAttr, row, column, height, width);
        int pad = std::max(width - static_cast<int>(strlen(title)), 0);
        writeChars(row, column + 1 + pad / 2, title, width);
    } else {
        b.highlight();
        fillRectAttr(normalAttr, row + 1, column + 1, c - t, width);
        fillRectAttr(normalAttr, row + c - t + 2, column + 1, height - (c - t) - 1, width);
    }

    openScrollBar(row + 1, column + width + 1, height, count, t);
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
