// The frame renderer: a row-by-row diff of the grid against what the terminal shows,
// changed cells only, one SGR per colour change, cursor moves kept short.
#include "platform/render.h"

#include <array>
#include <cstring>

#include "platform/cp866.h"

namespace platform {
namespace {

// PC colour order (blue first) to ANSI order (red first).
constexpr std::array<int, 8> ANSI = {0, 4, 2, 6, 1, 5, 3, 7};

// The VGA text-mode palette.
constexpr std::array<uint32_t, 16> VGA = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,
};

void appendNumber(std::string& out, int n) {
    char digits[12];
    int len = 0;
    do {
        digits[len++] = static_cast<char>('0' + n % 10);
        n /= 10;
    } while (n > 0);
    while (len > 0) out.push_back(digits[--len]);
}

int numberLength(int n) {
    int len = 1;
    while (n >= 10) {
        n /= 10;
        ++len;
    }
    return len;
}

void appendParam(std::string& out, bool& first, int n) {
    if (!first) out.push_back(';');
    first = false;
    appendNumber(out, n);
}

void appendRgb(std::string& out, bool& first, int base, int colour) {
    uint32_t rgb = VGA[colour];
    appendParam(out, first, base);
    appendParam(out, first, 2);
    appendParam(out, first, static_cast<int>(rgb >> 16));
    appendParam(out, first, static_cast<int>((rgb >> 8) & 0xFF));
    appendParam(out, first, static_cast<int>(rgb & 0xFF));
}

int glyphLength(uint8_t ch, const RenderOptions& opt) {
    if (!opt.utf8) return 1;
    char tmp[3];
    return cp866Utf8(ch, tmp);
}

void appendGlyph(std::string& out, uint8_t ch, const RenderOptions& opt) {
    if (!opt.utf8) {
        out.push_back(cp866Ascii(ch));
        return;
    }
    char tmp[3];
    out.append(tmp, static_cast<size_t>(cp866Utf8(ch, tmp)));
}

void appendCup(std::string& out, int row, int column) {
    out += "\x1b[";
    if (row == 0 && column == 0) {
        out.push_back('H');
        return;
    }
    appendNumber(out, row + 1);
    if (column > 0) {
        out.push_back(';');
        appendNumber(out, column + 1);
    }
    out.push_back('H');
}

// Brings the terminal's cursor to (row, column) of the frame being drawn. On the same
// row a short gap of unchanged cells in the current colours is printed again when that
// costs fewer bytes than the move.
void moveTo(std::string& out, RenderState& st, const uint16_t* rowCells, int row, int column,
            const RenderOptions& opt) {
    if (st.cursorRow == row && st.cursorColumn == column) return;
    if (st.cursorRow == row && st.cursorColumn >= 0 && st.cursorColumn < column) {
        int gap = column - st.cursorColumn;
        int moveCost = gap == 1 ? 3 : 3 + numberLength(gap);
        int reprintCost = 0;
        for (int c = st.cursorColumn; c < column && reprintCost <= moveCost; ++c) {
            if ((rowCells[c] >> 8) != st.sgr) {
                reprintCost = moveCost + 1;
                break;
            }
            reprintCost += glyphLength(static_cast<uint8_t>(rowCells[c]), opt);
        }
        if (reprintCost <= moveCost) {
            for (int c = st.cursorColumn; c < column; ++c) {
                appendGlyph(out, static_cast<uint8_t>(rowCells[c]), opt);
            }
        } else {
            out += "\x1b[";
            if (gap > 1) appendNumber(out, gap);
            out.push_back('C');
        }
    } else {
        appendCup(out, row, column);
    }
    st.cursorRow = row;
    st.cursorColumn = column;
}

}  // namespace

void appendCursorStyle(std::string& out, int style, const RenderOptions& opt) {
    if (opt.linuxConsole) {
        // The Linux console has a cursor-shape sequence of its own: 0 its default,
        // 2 an underline, 6 a block.
        out += "\x1b[?";
        appendNumber(out, style < 0 ? 0 : style == 1 ? 6 : 2);
        out.push_back('c');
        return;
    }
    out += "\x1b[";
    appendNumber(out, style < 0 ? opt.cursorRestoreStyle : style);
    out += " q";
}

void appendSgr(std::string& out, int from, uint8_t to, const RenderOptions& opt) {
    if (from == to) return;
    int fg = to & 0x0F;
    int bg = to >> 4;
    bool known = from >= 0;
    int oldFg = known ? (from & 0x0F) : -1;
    int oldBg = known ? ((from >> 4) & 0x0F) : -1;
    bool first = true;
    out += "\x1b[";
    if (!known) appendParam(out, first, 0);
    if (opt.linuxConsole) {
        // The Linux console shows bold as a bright foreground and blink as a bright
        // background; it knows no 90-97 on older kernels.
        if (!known ? fg >= 8 : ((oldFg ^ fg) & 8) != 0) appendParam(out, first, fg >= 8 ? 1 : 22);
        if (!known || ((oldFg ^ fg) & 7) != 0) appendParam(out, first, 30 + ANSI[fg & 7]);
        if (!known ? bg >= 8 : ((oldBg ^ bg) & 8) != 0) appendParam(out, first, bg >= 8 ? 5 : 25);
        if (!known || ((oldBg ^ bg) & 7) != 0) appendParam(out, first, 40 + ANSI[bg & 7]);
    } else if (opt.truecolor) {
        if (oldFg != fg) appendRgb(out, first, 38, fg);
        if (oldBg != bg) appendRgb(out, first, 48, bg);
    } else {
        if (oldFg != fg) appendParam(out, first, (fg >= 8 ? 90 : 30) + ANSI[fg & 7]);
        if (oldBg != bg) appendParam(out, first, (bg >= 8 ? 100 : 40) + ANSI[bg & 7]);
    }
    out.push_back('m');
}

int cursorStyleFor(const CursorShape& shape, const CursorShape& base) {
    if (shape.startLine == base.startLine && shape.endLine == base.endLine) return -1;
    if (shape.startLine > shape.endLine || shape.startLine * 2 <= shape.endLine + 1) return 1;
    return 3;
}

void renderInvalidate(RenderState& st) {
    st.valid = false;
    st.cursorRow = -1;
    st.cursorColumn = -1;
    st.sgr = -1;
    st.cursorVisible = -1;
}

void renderFrame(const ScreenSnapshot& snap, RenderState& st, const RenderOptions& opt,
                 std::string& out) {
    const size_t start = out.size();
    const int rows = snap.rows;
    const int columns = snap.columns;
    const size_t cellCount = static_cast<size_t>(rows) * static_cast<size_t>(columns);
    if (rows <= 0 || columns <= 0 || snap.cells.size() < cellCount) return;

    if (opt.synchronized) out += "\x1b[?2026h";
    const size_t bodyStart = out.size();

    const bool full =
        !st.valid || st.rows != rows || st.columns != columns || st.shown.size() != cellCount;
    bool drawing = false;
    auto beginDrawing = [&] {
        if (drawing) return;
        drawing = true;
        // A visible cursor would flicker across the frame on terminals that don't hold
        // the display during synchronized output.
        if (st.cursorVisible != 0) {
            out += "\x1b[?25l";
            st.cursorVisible = 0;
        }
    };

    if (full) {
        beginDrawing();
        out += "\x1b[0m\x1b[2J";
        st.sgr = -1;
        st.cursorRow = -1;
        st.cursorColumn = -1;
    }

    for (int r = 0; r < rows; ++r) {
        const uint16_t* cells = snap.cells.data() + static_cast<size_t>(r) * columns;
        const uint16_t* shown = full ? nullptr : st.shown.data() + static_cast<size_t>(r) * columns;
        if (!full && std::memcmp(cells, shown, sizeof(uint16_t) * columns) == 0) continue;
        for (int c = 0; c < columns; ++c) {
            if (!full && cells[c] == shown[c]) continue;
            beginDrawing();
            moveTo(out, st, cells, r, c, opt);
            uint8_t attr = static_cast<uint8_t>(cells[c] >> 8);
            if (attr != st.sgr) {
                appendSgr(out, st.sgr, attr, opt);
                st.sgr = attr;
            }
            appendGlyph(out, static_cast<uint8_t>(cells[c]), opt);
            if (c + 1 < columns) {
                st.cursorColumn = c + 1;
            } else {
                // In the last column the terminal's cursor stays put or waits to wrap,
                // depending on the terminal: don't rely on either.
                st.cursorRow = -1;
                st.cursorColumn = -1;
            }
        }
    }

    const bool wantCursor = snap.cursor.attribute != CURSOR_HIDDEN && snap.cursorRow >= 0 &&
                            snap.cursorRow < rows && snap.cursorColumn >= 0 &&
                            snap.cursorColumn < columns;
    if (wantCursor) {
        if (st.cursorRow != snap.cursorRow || st.cursorColumn != snap.cursorColumn) {
            appendCup(out, snap.cursorRow, snap.cursorColumn);
            st.cursorRow = snap.cursorRow;
            st.cursorColumn = snap.cursorColumn;
        }
        int style = cursorStyleFor(snap.cursor, st.baseShape);
        if (style != st.cursorStyle) {
            appendCursorStyle(out, style, opt);
            st.cursorStyle = style;
        }
        if (st.cursorVisible != 1) {
            out += "\x1b[?25h";
            st.cursorVisible = 1;
        }
    } else if (st.cursorVisible != 0) {
        out += "\x1b[?25l";
        st.cursorVisible = 0;
    }

    if (drawing || full) st.shown.assign(snap.cells.begin(), snap.cells.begin() + cellCount);
    st.rows = rows;
    st.columns = columns;
    st.valid = true;

    if (out.size() == bodyStart) {
        out.resize(start);
    } else if (opt.synchronized) {
        out += "\x1b[?2026l";
    }
}

}  // namespace platform
