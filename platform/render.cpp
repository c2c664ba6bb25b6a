// The frame renderer: a row-by-row diff of the grid against what the terminal shows,
// changed cells only, one SGR per colour change, cursor moves kept short; rows that
// moved by whole lines are scrolled by the terminal first when that is cheaper.
#include "platform/render.h"

#include <algorithm>
#include <array>
#include <cstdint>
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

// Where the terminal's cursor is and what its colours are while a frame is written; a
// frame is tried out on a copy before its bytes are chosen.
struct Pen {
    int cursorRow = -1;
    int cursorColumn = -1;
    int sgr = -1;
};

// Brings the terminal's cursor to (row, column) of the frame being drawn. On the same
// row a short gap of unchanged cells in the current colours is printed again when that
// costs fewer bytes than the move.
void moveTo(std::string& out, Pen& st, const uint16_t* rowCells, int row, int column,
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

// Appends the cells of snap that differ from what the terminal shows: oldRows[r] is the
// terminal's row r, or null where that row is unknown and every cell is drawn. Gives up,
// returning false, once more than limit bytes are appended.
bool appendChangedCells(std::string& out, Pen& pen, const ScreenSnapshot& snap,
                        const std::vector<const uint16_t*>& oldRows, const RenderOptions& opt,
                        size_t limit) {
    const size_t start = out.size();
    const int columns = snap.columns;
    for (int r = 0; r < snap.rows; ++r) {
        const uint16_t* cells = snap.cells.data() + static_cast<size_t>(r) * columns;
        const uint16_t* shown = oldRows[static_cast<size_t>(r)];
        if (shown != nullptr && std::memcmp(cells, shown, sizeof(uint16_t) * columns) == 0) {
            continue;
        }
        for (int c = 0; c < columns; ++c) {
            if (shown != nullptr && cells[c] == shown[c]) continue;
            moveTo(out, pen, cells, r, c, opt);
            uint8_t attr = static_cast<uint8_t>(cells[c] >> 8);
            if (attr != pen.sgr) {
                appendSgr(out, pen.sgr, attr, opt);
                pen.sgr = attr;
            }
            appendGlyph(out, static_cast<uint8_t>(cells[c]), opt);
            if (c + 1 < columns) {
                pen.cursorColumn = c + 1;
            } else {
                // In the last column the terminal's cursor stays put or waits to wrap,
                // depending on the terminal: don't rely on either.
                pen.cursorRow = -1;
                pen.cursorColumn = -1;
            }
        }
        if (out.size() - start > limit) return false;
    }
    return true;
}

uint64_t rowHash(const uint16_t* cells, int columns) {
    uint64_t h = 0x9E3779B97F4A7C15u;
    int c = 0;
    for (; c + 4 <= columns; c += 4) {
        uint64_t word;
        std::memcpy(&word, cells + c, sizeof word);
        h = (h ^ word) * 0xFF51AFD7ED558CCDu;
        h ^= h >> 29;
    }
    for (; c < columns; ++c) h = (h ^ cells[c]) * 0xC4CEB9FE1A85EC53u;
    return h;
}

// Rows top..bottom of the terminal move by shift lines: up when positive, down when
// negative. The rows that come in at the other end are blank in colours that differ from
// terminal to terminal: they count as unknown and are drawn whole.
struct Scroll {
    int top = 0;
    int bottom = 0;
    int shift = 0;
};

// Bytes a scroll costs besides the rows it exposes, about: region, move, line count, reset.
constexpr long SCROLL_OVERHEAD = 17;

// About what the plain changes from row was to row now cost: a byte a cell, a move to
// each run of changed cells, a short gap between runs printed over.
long diffCost(const uint16_t* now, const uint16_t* was, int columns) {
    if (std::memcmp(now, was, sizeof(uint16_t) * columns) == 0) return 0;
    long cost = 0;
    int last = -1;
    for (int c = 0; c < columns; ++c) {
        if (now[c] == was[c]) continue;
        cost += last < 0 ? 5 : 1 + std::min(c - last - 1, 4);
        last = c;
    }
    return cost;
}

// The band of rows that, moved by shift, saves the most: gain(r) is what the terminal
// moving row r into place saves (negative: what it spoils); the rows a scroll exposes
// cost exposedPrefix's difference over them (prefix sums). Returns the saving, the
// scroll's overhead taken off; nothing saved: 0 and s untouched.
template <typename Gain>
long bestBand(int shift, int rows, const std::vector<long>& exposedPrefix, Gain gain, Scroll& s) {
    // Kadane over the rows that can move, walking towards the exposed end so that the
    // run's last row decides the exposed rows' cost.
    const int lines = shift > 0 ? shift : -shift;
    const int step = shift > 0 ? 1 : -1;
    const int from = shift > 0 ? 0 : rows - 1;
    const int to = shift > 0 ? rows - 1 - shift : lines;
    long best = SCROLL_OVERHEAD;
    int bestStart = 0;
    int bestEnd = -1;
    long run = 0;
    int runStart = from;
    for (int r = from;; r += step) {
        if (run <= 0) {
            run = 0;
            runStart = r;
        }
        run += gain(r);
        const long exposed = shift > 0 ? exposedPrefix[r + lines + 1] - exposedPrefix[r + 1]
                                       : exposedPrefix[r] - exposedPrefix[r - lines];
        if (run - exposed > best) {
            best = run - exposed;
            bestStart = runStart;
            bestEnd = r;
        }
        if (r == to) break;
    }
    if (bestEnd < 0) return 0;
    s.shift = shift;
    s.top = shift > 0 ? bestStart : bestEnd - lines;
    s.bottom = shift > 0 ? bestEnd + lines : bestStart;
    return best - SCROLL_OVERHEAD;
}

// The bands of rows that moved by whole lines between shown and snap, at most two, the
// one that saves the most bytes (about) first. Row hashes rank the shifts; the two best
// then have their bands set by the cells themselves, so that rows the move leaves a few
// cells off (a scroll bar beside them) join the band.
int findScrolls(const ScreenSnapshot& snap, const std::vector<uint16_t>& shown,
                std::array<Scroll, 2>& found) {
    const int rows = snap.rows;
    const int columns = snap.columns;
    auto newRow = [&](int r) { return snap.cells.data() + static_cast<size_t>(r) * columns; };
    auto oldRow = [&](int r) { return shown.data() + static_cast<size_t>(r) * columns; };
    std::vector<long> changed(static_cast<size_t>(rows));  // the rows' plain changes
    // An exposed row is drawn whole: what that costs over its changes, as prefix sums.
    const long wholeRow = 4 + columns;
    std::vector<long> exposedPrefix(static_cast<size_t>(rows) + 1, 0);
    int changedRows = 0;
    for (int r = 0; r < rows; ++r) {
        changed[r] = diffCost(newRow(r), oldRow(r), columns);
        changedRows += changed[r] != 0;
        exposedPrefix[r + 1] = exposedPrefix[r] + wholeRow - changed[r];
    }
    // A scroll moves at least one row and exposes at least one: two changed rows.
    if (changedRows < 2) return 0;
    std::vector<uint64_t> oldHash(static_cast<size_t>(rows));
    std::vector<uint64_t> newHash(static_cast<size_t>(rows));
    for (int r = 0; r < rows; ++r) {
        oldHash[r] = rowHash(oldRow(r), columns);
        newHash[r] = changed[r] == 0 ? oldHash[r] : rowHash(newRow(r), columns);
    }

    std::array<long, 2> score = {0, 0};
    std::array<int, 2> shifts = {0, 0};
    for (int shift = 1 - rows; shift < rows; ++shift) {
        if (shift == 0) continue;
        Scroll s;
        const long saved = bestBand(
            shift, rows, exposedPrefix,
            [&](int r) -> long {
                if (newHash[r] == oldHash[r + shift]) return changed[r];
                return changed[r] == 0 ? -wholeRow : 0;  // unknown: the exact pass tells
            },
            s);
        if (saved > score[0]) {
            score[1] = score[0];
            shifts[1] = shifts[0];
            score[0] = saved;
            shifts[0] = shift;
        } else if (saved > score[1]) {
            score[1] = saved;
            shifts[1] = shift;
        }
    }

    int count = 0;
    std::array<long, 2> exact = {0, 0};
    for (int shift : shifts) {
        if (shift == 0) continue;
        Scroll& s = found[static_cast<size_t>(count)];
        exact[static_cast<size_t>(count)] = bestBand(
            shift, rows, exposedPrefix,
            [&](int r) -> long {
                return changed[r] - diffCost(newRow(r), oldRow(r + shift), columns);
            },
            s);
        if (exact[static_cast<size_t>(count)] > 0) ++count;
    }
    if (count == 2 && exact[1] > exact[0]) std::swap(found[0], found[1]);
    return count;
}

// The terminal moves the rows itself: delete lines at the band's top moves the rest up,
// insert lines moves them down, inside a scroll region unless the band reaches the last
// row. Setting and resetting the region homes the cursor.
void appendScroll(std::string& out, const Scroll& s, int rows) {
    const bool region = s.bottom < rows - 1;
    if (region) {
        out += "\x1b[";
        appendNumber(out, s.top + 1);
        out.push_back(';');
        appendNumber(out, s.bottom + 1);
        out.push_back('r');
    }
    if (!region || s.top > 0) appendCup(out, s.top, 0);
    const int lines = s.shift > 0 ? s.shift : -s.shift;
    out += "\x1b[";
    if (lines > 1) appendNumber(out, lines);
    out.push_back(s.shift > 0 ? 'M' : 'L');
    if (region) out += "\x1b[r";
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

MonochromeStyle monochromeStyle(uint8_t attribute) {
    int fg = attribute & 0x0F;
    int bg = attribute >> 4;
    MonochromeStyle style;
    style.reverse = bg > 1;
    style.bold = style.reverse ? fg != 0 : fg >= 8;
    return style;
}

namespace {

void appendMonochromeSgr(std::string& out, int from, uint8_t to) {
    MonochromeStyle want = monochromeStyle(to);
    bool first = true;
    if (from < 0) {
        out += "\x1b[0";
        if (want.bold) out += ";1";
        if (want.reverse) out += ";7";
        out.push_back('m');
        return;
    }
    MonochromeStyle had = monochromeStyle(static_cast<uint8_t>(from));
    if (had.bold == want.bold && had.reverse == want.reverse) return;
    out += "\x1b[";
    if (had.bold != want.bold) appendParam(out, first, want.bold ? 1 : 22);
    if (had.reverse != want.reverse) appendParam(out, first, want.reverse ? 7 : 27);
    out.push_back('m');
}

}  // namespace

void appendSgr(std::string& out, int from, uint8_t to, const RenderOptions& opt) {
    if (from == to) return;
    if (!opt.colour) {
        appendMonochromeSgr(out, from, to);
        return;
    }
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
    // The cells as plain changes against what the terminal shows (all of them after a
    // clear), or, where rows of the grid moved, as the terminal's own scroll followed by
    // the cells that still differ: whichever costs fewer bytes.
    const Pen before{st.cursorRow, st.cursorColumn, st.sgr};
    std::vector<const uint16_t*> oldRows(static_cast<size_t>(rows), nullptr);
    std::string body;
    Pen pen = before;
    if (full) {
        body = "\x1b[0m\x1b[2J";
        pen = Pen{};
        appendChangedCells(body, pen, snap, oldRows, opt, SIZE_MAX);
    } else {
        std::array<Scroll, 2> scrolls;
        const int scrollCount = opt.scrollRegion ? findScrolls(snap, st.shown, scrolls) : 0;
        size_t limit = SIZE_MAX;
        std::string tried;
        for (int i = 0; i < scrollCount; ++i) {
            const Scroll& s = scrolls[static_cast<size_t>(i)];
            for (int r = 0; r < rows; ++r) {
                int from = r;
                if (r >= s.top && r <= s.bottom) {
                    from = r + s.shift;
                    if (from < s.top || from > s.bottom) from = -1;
                }
                oldRows[static_cast<size_t>(r)] =
                    from < 0 ? nullptr : st.shown.data() + static_cast<size_t>(from) * columns;
            }
            tried.clear();
            appendScroll(tried, s, rows);
            Pen p{-1, -1, before.sgr};
            if (appendChangedCells(tried, p, snap, oldRows, opt, limit) && tried.size() < limit) {
                body.swap(tried);
                pen = p;
                limit = body.size();
            }
        }
        for (int r = 0; r < rows; ++r) {
            oldRows[static_cast<size_t>(r)] = st.shown.data() + static_cast<size_t>(r) * columns;
        }
        tried.clear();
        Pen p = before;
        // The plain changes win a tie.
        if (appendChangedCells(tried, p, snap, oldRows, opt, limit) && tried.size() <= limit) {
            body.swap(tried);
            pen = p;
        }
    }
    const bool drawing = !body.empty();
    if (drawing) {
        // A visible cursor would flicker across the frame on terminals that don't hold
        // the display during synchronized output.
        if (st.cursorVisible != 0) {
            out += "\x1b[?25l";
            st.cursorVisible = 0;
        }
        out += body;
        st.cursorRow = pen.cursorRow;
        st.cursorColumn = pen.cursorColumn;
        st.sgr = pen.sgr;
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
