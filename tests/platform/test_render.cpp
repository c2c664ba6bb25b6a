// The frame renderer and the code page 866 tables: the bytes a grid change turns into.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "platform/cp866.h"
#include "platform/render.h"

using namespace platform;

namespace {

const std::string SYNC_ON = "\x1b[?2026h";
const std::string SYNC_OFF = "\x1b[?2026l";

ScreenSnapshot makeSnap(int rows, int columns, uint16_t cell = 0x0720) {
    ScreenSnapshot s;
    s.rows = rows;
    s.columns = columns;
    s.cells.assign(static_cast<size_t>(rows) * columns, cell);
    s.cursor.attribute = CURSOR_HIDDEN;
    return s;
}

void put(ScreenSnapshot& s, int row, int column, uint16_t cell) {
    s.cells[static_cast<size_t>(row) * s.columns + column] = cell;
}

std::string render(const ScreenSnapshot& s, RenderState& st, const RenderOptions& opt = {}) {
    std::string out;
    renderFrame(s, st, opt, out);
    return out;
}

// The frame's bytes with every escape sequence taken out: what the cells put on screen.
std::string textOf(const std::string& frame) {
    std::string text;
    for (size_t i = 0; i < frame.size(); ++i) {
        if (frame[i] != '\x1b') {
            text.push_back(frame[i]);
            continue;
        }
        ++i;
        if (i < frame.size() && frame[i] == '[') {
            ++i;
            while (i < frame.size() && (static_cast<unsigned char>(frame[i]) < 0x40 ||
                                        static_cast<unsigned char>(frame[i]) > 0x7E)) {
                ++i;
            }
        }
    }
    return text;
}

// Every parameter of every SGR sequence (CSI ... m) in the frame.
std::vector<int> sgrParameters(const std::string& frame) {
    std::vector<int> params;
    for (size_t i = frame.find("\x1b["); i != std::string::npos; i = frame.find("\x1b[", i + 1)) {
        size_t end = frame.find_first_not_of("0123456789;", i + 2);
        if (end == std::string::npos || frame[end] != 'm') continue;
        std::string list = frame.substr(i + 2, end - i - 2) + ";";
        for (size_t at = 0, semi; (semi = list.find(';', at)) != std::string::npos; at = semi + 1) {
            params.push_back(semi > at ? std::stoi(list.substr(at, semi - at)) : 0);
        }
    }
    return params;
}

std::vector<uint32_t> decodeUtf8(const std::string& text) {
    std::vector<uint32_t> out;
    for (size_t i = 0; i < text.size();) {
        unsigned char b = static_cast<unsigned char>(text[i]);
        int len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        uint32_t cp = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
        for (int k = 1; k < len && i + k < text.size(); ++k) {
            cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        }
        out.push_back(cp);
        i += static_cast<size_t>(len);
    }
    return out;
}

}  // namespace

TEST(Render, IdenticalSecondFrameSendsNothing) {
    ScreenSnapshot s = makeSnap(5, 10, 0x1B41);
    RenderState st;
    EXPECT_FALSE(render(s, st).empty());
    EXPECT_EQ(render(s, st), "");
    s.cursor = CursorShape{};
    s.cursorRow = 2;
    s.cursorColumn = 3;
    EXPECT_NE(render(s, st), "");
    EXPECT_EQ(render(s, st), "");
}

TEST(Render, SendsOnlyTheChangedCells) {
    struct Case {
        const char* name;
        std::vector<std::pair<int, uint16_t>> changes;  // (row * 10 + column, cell)
        std::string body;
    };
    // The grid is 4 × 10 blanks in 0x07; the first frame leaves the colours at 0x07.
    const std::vector<Case> cases = {
        {"one cell", {{13, 0x0741}}, "\x1b[2;4HA"},
        {"a run", {{20, 0x0741}, {21, 0x0742}, {22, 0x0743}}, "\x1b[3HABC"},
        {"far apart on a row", {{1, 0x0741}, {8, 0x0742}}, "\x1b[1;2HA\x1b[6CB"},
        {"colour change",
         {{5, 0x1B41}, {6, 0x1B42}, {7, 0x0743}},
         "\x1b[1;6H\x1b[96;44mAB\x1b[37;40mC"},
        // After the last column the cursor is not trusted to have wrapped.
        {"last column then next row", {{9, 0x0741}, {10, 0x0742}}, "\x1b[1;10HA\x1b[2HB"},
    };
    for (const Case& c : cases) {
        ScreenSnapshot s = makeSnap(4, 10);
        RenderState st;
        render(s, st);
        for (auto [where, cell] : c.changes) put(s, where / 10, where % 10, cell);
        EXPECT_EQ(render(s, st), SYNC_ON + c.body + SYNC_OFF) << c.name;
        EXPECT_EQ(render(s, st), "") << c.name;
    }
}

TEST(Render, ShortUnchangedGapIsPrintedInsteadOfMoved) {
    struct Case {
        const char* name;
        bool utf8;
        std::vector<uint16_t> gap;  // unchanged cells between two changed ones
        std::string body;
    };
    const std::vector<Case> cases = {
        // A 4-cell ASCII gap costs 4 bytes, the move "\x1b[4C" 4: printed.
        {"ascii gap", true, {0x0778, 0x0778, 0x0778, 0x0778}, "AxxxxB"},
        {"longer ascii gap", true, {0x0778, 0x0778, 0x0778, 0x0778, 0x0778}, "A\x1b[5CB"},
        // A gap in other colours would need two colour changes: moved over.
        {"other colours", true, {0x1E78, 0x0778}, "A\x1b[2CB"},
        // One box character is 3 bytes of UTF-8, as is "\x1b[C"; two are more than "\x1b[2C".
        {"one box char",
         true,
         {0x07CD},
         "A\xE2\x95\x90"
         "B"},
        {"two box chars", true, {0x07CD, 0x07CD}, "A\x1b[2CB"},
        {"two box chars in ascii", false, {0x07CD, 0x07CD}, "A--B"},
    };
    for (const Case& c : cases) {
        RenderOptions opt;
        opt.utf8 = c.utf8;
        const int n = static_cast<int>(c.gap.size()) + 2;
        ScreenSnapshot s = makeSnap(1, n);
        for (int i = 1; i < n - 1; ++i) put(s, 0, i, c.gap[i - 1]);
        RenderState st;
        render(s, st, opt);  // leaves the colours at 0x07, the colour of the last cell
        put(s, 0, 0, 0x0741);
        put(s, 0, n - 1, 0x0742);
        EXPECT_EQ(render(s, st, opt), SYNC_ON + "\x1b[H" + c.body + SYNC_OFF) << c.name;
    }
}

TEST(Render, GlyphsOfCodePage866) {
    struct Case {
        uint8_t byte;
        const char* utf8;
        char ascii;
    };
    const Case cases[] = {
        {0xC9, "╔", '+'}, {0xCD, "═", '-'},      {0xBB, "╗", '+'}, {0xBA, "║", '|'},
        {0xB3, "│", '|'}, {0xC4, "─", '-'},      {0xDB, "█", '#'},
        // The scroll bar's track and thumb stay apart without UTF-8.
        {0xB0, "░", '.'}, {0xB1, "▒", ':'},      {0xB2, "▓", '#'},
        {0x18, "↑", '^'}, {0x19, "↓", 'v'},      {0x10, "►", '>'}, {0x1E, "▲", '^'},
        {0x07, "•", '*'}, {0x00, " ", ' '},      {0x7F, "⌂", '^'}, {0x80, "А", 'A'},
        {0x9F, "Я", 'Q'}, {0xA0, "а", 'a'},      {0xE0, "р", 'r'}, {0xF1, "ё", 'e'},
        {0xFC, "№", 'N'}, {0xFF, "\u00A0", ' '}, {'A', "A", 'A'},
    };
    for (const Case& c : cases) {
        for (bool utf8 : {true, false}) {
            RenderOptions opt;
            opt.utf8 = utf8;
            ScreenSnapshot s = makeSnap(1, 3);
            RenderState st;
            render(s, st, opt);
            put(s, 0, 1, static_cast<uint16_t>(0x0700 | c.byte));
            std::string expect = utf8 ? std::string(c.utf8) : std::string(1, c.ascii);
            EXPECT_EQ(textOf(render(s, st, opt)), expect) << std::hex << int(c.byte) << utf8;
        }
    }
}

TEST(Render, NoCellByteReachesTheTerminalAsAControl) {
    for (bool utf8 : {true, false}) {
        RenderOptions opt;
        opt.utf8 = utf8;
        ScreenSnapshot s = makeSnap(16, 16);
        for (int b = 0; b < 256; ++b) {
            put(s, b / 16, b % 16, static_cast<uint16_t>((((b * 7) & 0xFF) << 8) | b));
        }
        RenderState st;
        std::string frame = render(s, st, opt);
        std::string text = textOf(frame);
        for (unsigned char ch : text) {
            EXPECT_FALSE(ch < 0x20 || ch == 0x7F) << "control byte " << int(ch) << " utf8 " << utf8;
            if (!utf8) {
                EXPECT_LT(ch, 0x80);
            }
        }
        // Every cell came out, in order, as its own glyph.
        if (utf8) {
            std::vector<uint32_t> glyphs = decodeUtf8(text);
            ASSERT_EQ(glyphs.size(), 256u);
            for (int b = 0; b < 256; ++b) EXPECT_EQ(glyphs[b], cp866Unicode(uint8_t(b))) << b;
        } else {
            ASSERT_EQ(text.size(), 256u);
        }
    }
}

TEST(Render, ColourMapping) {
    enum Kind { ANSI16, LINUX, TRUECOLOR };
    struct Case {
        Kind kind;
        int from;
        uint8_t to;
        const char* sgr;
    };
    const Case cases[] = {
        // PC order to ANSI order, bright as 90-97 / 100-107; bit 7 a bright background.
        {ANSI16, -1, 0x07, "\x1b[0;37;40m"},
        {ANSI16, -1, 0x1B, "\x1b[0;96;44m"},
        {ANSI16, -1, 0x4E, "\x1b[0;93;41m"},
        {ANSI16, -1, 0x31, "\x1b[0;34;46m"},
        {ANSI16, -1, 0x5F, "\x1b[0;97;45m"},
        {ANSI16, -1, 0x06, "\x1b[0;33;40m"},
        {ANSI16, -1, 0x08, "\x1b[0;90;40m"},
        {ANSI16, -1, 0xF0, "\x1b[0;30;107m"},
        {ANSI16, -1, 0x8C, "\x1b[0;91;100m"},
        {ANSI16, 0x07, 0x0F, "\x1b[97m"},
        {ANSI16, 0x07, 0x17, "\x1b[44m"},
        {ANSI16, 0x1B, 0x70, "\x1b[30;47m"},
        {ANSI16, 0x1B, 0x1B, ""},
        // The Linux console: bold for a bright foreground, blink for a bright background.
        {LINUX, -1, 0x07, "\x1b[0;37;40m"},
        {LINUX, -1, 0x1B, "\x1b[0;1;36;44m"},
        {LINUX, -1, 0xF0, "\x1b[0;30;5;47m"},
        {LINUX, 0x0F, 0x07, "\x1b[22m"},
        {LINUX, 0x07, 0x0E, "\x1b[1;33m"},
        {LINUX, 0x87, 0x07, "\x1b[25m"},
        {LINUX, 0x70, 0xF0, "\x1b[5m"},
        // 24-bit: the VGA palette.
        {TRUECOLOR, -1, 0x1B, "\x1b[0;38;2;85;255;255;48;2;0;0;170m"},
        {TRUECOLOR, 0x1B, 0x16, "\x1b[38;2;170;85;0m"},
        {TRUECOLOR, 0x07, 0xF7, "\x1b[48;2;255;255;255m"},
    };
    for (const Case& c : cases) {
        RenderOptions opt;
        opt.linuxConsole = c.kind == LINUX;
        opt.truecolor = c.kind == TRUECOLOR;
        std::string out;
        appendSgr(out, c.from, c.to, opt);
        EXPECT_EQ(out, c.sgr) << c.kind << " " << c.from << " -> " << int(c.to);
    }
}

// Without colour every attribute the viewer draws with keeps apart from those it is drawn
// beside or over, and the highlight is in reverse video.
TEST(Render, MonochromeKeepsTheViewersAttributesApart) {
    enum Style { PLAIN, BOLD, REVERSE, BOLD_REVERSE };
    struct Case {
        uint8_t attribute;
        const char* what;
        Style style;
    };
    const Case cases[] = {
        {0x1B, "the list", BOLD},
        {0x70, "highlight, title, scroll arrows, file list highlight", REVERSE},
        {0x07, "key names, prompt field, shadow", PLAIN},
        {0x30, "key labels", REVERSE},
        {0x34, "key names as the key bar starts", BOLD_REVERSE},
        {0x5F, "the chosen label", BOLD_REVERSE},
        {0x31, "windows, the prompt, the file list", BOLD_REVERSE},
        {0xF0, "the Wait... and Searching... boxes", REVERSE},
        {0x4E, "message boxes", BOLD_REVERSE},
    };
    auto styleOf = [](uint8_t attribute) {
        MonochromeStyle m = monochromeStyle(attribute);
        return static_cast<Style>((m.bold ? 1 : 0) | (m.reverse ? 2 : 0));
    };
    for (const Case& c : cases) EXPECT_EQ(styleOf(c.attribute), c.style) << c.what;
    // What is drawn beside or over what.
    const uint8_t apart[][2] = {
        {0x1B, 0x70}, {0x1B, 0x31}, {0x1B, 0x4E}, {0x1B, 0xF0}, {0x31, 0x70},
        {0x31, 0x07}, {0x07, 0x30}, {0x30, 0x5F}, {0x07, 0x5F}, {0x30, 0x34},
    };
    for (const auto& pair : apart) {
        EXPECT_NE(styleOf(pair[0]), styleOf(pair[1])) << int(pair[0]) << " " << int(pair[1]);
    }

    RenderOptions opt;
    opt.colour = false;
    const struct {
        int from;
        uint8_t to;
        const char* sgr;
    } sgrs[] = {
        {-1, 0x07, "\x1b[0m"},       {-1, 0x1B, "\x1b[0;1m"},  {-1, 0x70, "\x1b[0;7m"},
        {-1, 0x31, "\x1b[0;1;7m"},   {0x1B, 0x70, "\x1b[22;7m"}, {0x70, 0x1B, "\x1b[1;27m"},
        {0x70, 0x30, ""},            {0x31, 0x4E, ""},          {0x07, 0x31, "\x1b[1;7m"},
    };
    for (const auto& c : sgrs) {
        std::string out;
        appendSgr(out, c.from, c.to, opt);
        EXPECT_EQ(out, c.sgr) << c.from << " -> " << int(c.to);
    }
    // Not a colour in any frame, whatever the other options.
    ScreenSnapshot snap = makeSnap(2, 4, 0x1B41);
    put(snap, 0, 1, 0x70C4);
    put(snap, 1, 2, 0x4E21);
    for (bool linuxConsole : {false, true}) {
        opt.linuxConsole = linuxConsole;
        opt.truecolor = !linuxConsole;
        RenderState st;
        std::string frame = render(snap, st, opt);
        for (int param : sgrParameters(frame)) {
            EXPECT_FALSE((param >= 30 && param <= 49) || (param >= 90 && param <= 107)) << param;
        }
    }
}

TEST(Render, CursorPositionVisibilityAndShape) {
    ScreenSnapshot s = makeSnap(5, 10);
    RenderState st;
    RenderOptions opt;
    opt.cursorRestoreStyle = 2;
    render(s, st, opt);  // hidden cursor

    s.cursor = CursorShape{};  // the base shape, shown
    s.cursorRow = 2;
    s.cursorColumn = 3;
    EXPECT_EQ(render(s, st, opt), SYNC_ON + "\x1b[3;4H\x1b[?25h" + SYNC_OFF);
    s.cursorColumn = 4;
    EXPECT_EQ(render(s, st, opt), SYNC_ON + "\x1b[3;5H" + SYNC_OFF);
    // A changed cell hides the cursor while the frame is drawn.
    put(s, 0, 0, 0x0741);
    EXPECT_EQ(render(s, st, opt), SYNC_ON + "\x1b[?25l\x1b[HA\x1b[3;5H\x1b[?25h" + SYNC_OFF);

    s.cursor.startLine = 0;  // a block
    EXPECT_EQ(render(s, st, opt), SYNC_ON + "\x1b[1 q" + SYNC_OFF);
    s.cursor.startLine = 7;
    EXPECT_EQ(render(s, st, opt), SYNC_ON + "\x1b[3 q" + SYNC_OFF);
    s.cursor = CursorShape{};  // back to the terminal's own shape
    EXPECT_EQ(render(s, st, opt), SYNC_ON + "\x1b[2 q" + SYNC_OFF);
    s.cursor.attribute = CURSOR_HIDDEN;
    EXPECT_EQ(render(s, st, opt), SYNC_ON + "\x1b[?25l" + SYNC_OFF);
    // A cursor off the screen is not shown.
    s.cursor.attribute = 0;
    s.cursorRow = 5;
    EXPECT_EQ(render(s, st, opt), "");

    // The Linux console's own shape sequence: block, then its default back.
    opt.linuxConsole = true;
    s.cursorRow = 0;
    s.cursor.startLine = 0;
    EXPECT_EQ(render(s, st, opt), SYNC_ON + "\x1b[1;5H\x1b[?6c\x1b[?25h" + SYNC_OFF);
    s.cursor = CursorShape{};
    EXPECT_EQ(render(s, st, opt), SYNC_ON + "\x1b[?0c" + SYNC_OFF);
}

TEST(Render, FullRepaintOnInvalidateAndNewSize) {
    ScreenSnapshot s = makeSnap(3, 4, 0x1B41);
    RenderState st;
    RenderOptions opt;
    opt.synchronized = false;
    std::string first = render(s, st, opt);
    EXPECT_EQ(first, "\x1b[?25l\x1b[0m\x1b[2J\x1b[H\x1b[0;96;44mAAAA\x1b[2HAAAA\x1b[3HAAAA");
    renderInvalidate(st);
    EXPECT_EQ(render(s, st, opt), first);

    ScreenSnapshot bigger = makeSnap(4, 4, 0x1B41);
    std::string frame = render(bigger, st, opt);
    EXPECT_NE(frame.find("\x1b[2J"), std::string::npos);
    EXPECT_EQ(textOf(frame), std::string(16, 'A'));
}

// From one cell to screens wider than a byte can count: every cell drawn once, and a
// change in the far corner addressed by its own row and column.
TEST(Render, AnySizeIsDrawnWholeAndAddressedToItsLastCell) {
    const std::pair<int, int> sizes[] = {{1, 1}, {200, 500}, {60, 300}, {1, 400}};
    for (auto [rows, columns] : sizes) {
        SCOPED_TRACE(std::to_string(rows) + "x" + std::to_string(columns));
        ScreenSnapshot s = makeSnap(rows, columns, 0x0741);
        RenderState st;
        EXPECT_EQ(textOf(render(s, st)), std::string(static_cast<size_t>(rows) * columns, 'A'));
        put(s, rows - 1, columns - 1, 0x0742);
        std::string corner = "\x1b[" + std::to_string(rows) + ";" + std::to_string(columns) + "H";
        if (rows == 1 && columns == 1) corner = "\x1b[H";
        EXPECT_EQ(render(s, st), SYNC_ON + corner + "B" + SYNC_OFF);
    }
}

namespace {

// Where the list's lines are: rows top..bottom, columns left..right. Framed: a double
// line around them with the scroll bar in the right frame column, a title row above and
// a key bar below, and other text beside the frame on every row.
struct Layout {
    int rows;
    int columns;
    int top;
    int bottom;
    int left;
    int right;
    bool framed = true;
};

Layout viewerLayout(int rows, int columns) {
    return {rows, columns, 2, rows - 3, 1, columns - 2};
}

// One frame of the list: its first record, the highlighted line (-1: none), and a
// pop-up over the middle of the list.
struct ListView {
    int first;
    int highlight = -1;
    bool popup = false;
};

void text(ScreenSnapshot& s, int row, int column, uint8_t attr, const std::string& t, int end) {
    for (size_t i = 0; i < t.size() && column + static_cast<int>(i) <= end; ++i) {
        put(s, row, column + static_cast<int>(i), static_cast<uint16_t>(attr << 8 | uint8_t(t[i])));
    }
}

ScreenSnapshot listScreen(const Layout& l, const ListView& v) {
    ScreenSnapshot s = makeSnap(l.rows, l.columns);
    for (int r = 0; r < l.rows; ++r) {
        // Text beside the list that differs from row to row: a scroll spoils it.
        for (int c = 0; c < l.columns; ++c) {
            put(s, r, c, static_cast<uint16_t>(0x0700 | ('a' + (r + c) % 26)));
        }
    }
    const int height = l.bottom - l.top + 1;
    for (int i = 0; i < height; ++i) {
        const int record = v.first + i;
        const int row = l.top + i;
        const uint8_t attr = i == v.highlight ? 0x30 : 0x1B;
        // Neighbouring records share little, as a log's lines do.
        const unsigned h = static_cast<unsigned>(record) * 2654435761u;
        char line[96];
        std::snprintf(
            line, sizeof line, " %02u:%02u:%02u \xB3 %-4s \xB3 %u:%u/%u%*s\xB3 %8u \xB3 %7u ",
            h % 24, h / 24 % 60, h / 1440 % 60, h % 3 == 0 ? "In" : "Out", 1 + h % 6, h / 7 % 9000,
            h / 11 % 1000, static_cast<int>(1 + h % 7), "", h / 13 % 99999999, h / 17 % 9999999);
        for (int c = l.left; c <= l.right; ++c) {
            put(s, row, c, static_cast<uint16_t>(attr << 8 | ' '));
        }
        text(s, row, l.left, attr, line, l.right);
    }
    if (l.framed) {
        for (int c = 0; c < l.columns; ++c) {
            put(s, 0, c, 0x7020);
            put(s, l.rows - 1, c, 0x3020);
        }
        text(s, 0, 2, 0x70, "session log", l.columns - 1);
        text(s, l.rows - 1, 0, 0x30, "F1Help  F2ShwAll  F10Exit", l.columns - 1);
        for (int c = l.left - 1; c <= l.right + 1; ++c) {
            put(s, l.top - 1, c, 0x1BCD);
            put(s, l.bottom + 1, c, 0x1BCD);
        }
        put(s, l.top - 1, l.left - 1, 0x1BC9);
        put(s, l.top - 1, l.right + 1, 0x1BBB);
        put(s, l.bottom + 1, l.left - 1, 0x1BC8);
        put(s, l.bottom + 1, l.right + 1, 0x1BBC);
        // The scroll bar: arrows at its ends, the thumb following the first record.
        const int thumb = l.top + 1 + v.first % std::max(1, height - 2);
        for (int r = l.top; r <= l.bottom; ++r) {
            put(s, r, l.left - 1, 0x1BBA);
            put(s, r, l.right + 1,
                r == l.top      ? 0x7018
                : r == l.bottom ? 0x7019
                : r == thumb    ? 0x1BB2
                                : 0x1BB0);
        }
    }
    if (v.popup) {
        const int top = l.top + height / 3;
        const int left = l.left + (l.right - l.left) / 4;
        const int right = l.right - (l.right - l.left) / 4;
        for (int r = top; r < top + 4 && r <= l.bottom; ++r) {
            for (int c = left; c <= right; ++c) {
                put(s, r, c,
                    static_cast<uint16_t>(0x4F00 | (r == top || r == top + 3 ? 0xC4 : ' ')));
            }
        }
        text(s, top + 1, left + 2, 0x4F, "Wait...", right);
    }
    return s;
}

// Whether a frame moves rows: insert or delete line.
bool movesRows(const std::string& frame) {
    for (size_t i = 0; i + 1 < frame.size(); ++i) {
        if (frame[i] != '\x1b' || frame[i + 1] != '[') continue;
        size_t j = i + 2;
        while (j < frame.size() && static_cast<unsigned char>(frame[j]) >= 0x30 &&
               static_cast<unsigned char>(frame[j]) <= 0x3F) {
            ++j;
        }
        if (j < frame.size() && (frame[j] == 'L' || frame[j] == 'M')) return true;
    }
    return false;
}

// Feeds frames to pyte, a terminal emulator of its own, and reports every cell that its
// screen shows otherwise than the snapshot after a frame (glyph and colours; the frames
// are in 24-bit colour, which pyte keeps exactly). Exit status 77: no pyte.
const char* PYTE_CHECK = R"PY(
import struct, sys
try:
    import pyte
except ImportError:
    sys.exit(77)
VGA = ["000000", "0000aa", "00aa00", "00aaaa", "aa0000", "aa00aa", "aa5500", "aaaaaa",
       "555555", "5555ff", "55ff55", "55ffff", "ff5555", "ff55ff", "ffff55", "ffffff"]
data = open(sys.argv[1], "rb").read()
at = 0
def take(n):
    global at
    at += n
    return data[at - n:at]
problems = 0
while at < len(data):
    name = take(struct.unpack("<I", take(4))[0]).decode()
    rows, columns, frames = struct.unpack("<III", take(12))
    screen = pyte.Screen(columns, rows)
    stream = pyte.ByteStream(screen)
    stream.feed(b"\x1b[?7l")
    for f in range(frames):
        stream.feed(take(struct.unpack("<I", take(4))[0]))
        for r in range(rows):
            glyphs = take(struct.unpack("<I", take(4))[0]).decode()
            attrs = take(columns)
            line = screen.buffer[r]
            for c in range(columns):
                cell = line[c]
                want = (glyphs[c], VGA[attrs[c] & 15], VGA[attrs[c] >> 4])
                if (cell.data, cell.fg, cell.bg) != want and problems < 10:
                    problems += 1
                    print("%s, frame %d, row %d, column %d: %r, expected %r"
                          % (name, f, r, c, (cell.data, cell.fg, cell.bg), want))
)PY";

struct PyteRun {
    std::string data;
    void addCase(const std::string& name, const std::vector<ScreenSnapshot>& shots,
                 const std::vector<std::string>& frames) {
        auto u32 = [&](size_t v) {
            for (int i = 0; i < 4; ++i) data.push_back(static_cast<char>(v >> (8 * i) & 0xFF));
        };
        u32(name.size());
        data += name;
        u32(static_cast<size_t>(shots[0].rows));
        u32(static_cast<size_t>(shots[0].columns));
        u32(shots.size());
        for (size_t f = 0; f < shots.size(); ++f) {
            u32(frames[f].size());
            data += frames[f];
            for (int r = 0; r < shots[f].rows; ++r) {
                std::string glyphs;
                std::string attrs;
                for (int c = 0; c < shots[f].columns; ++c) {
                    uint16_t cell = shots[f].cells[static_cast<size_t>(r) * shots[f].columns + c];
                    char utf8[3];
                    glyphs.append(utf8,
                                  static_cast<size_t>(cp866Utf8(static_cast<uint8_t>(cell), utf8)));
                    attrs.push_back(static_cast<char>(cell >> 8));
                }
                u32(glyphs.size());
                data += glyphs + attrs;
            }
        }
    }
    // Runs pyte over the frames: false when python3-pyte is missing; problems gets what
    // pyte showed wrong, a line each.
    bool check(std::string& problems) {
        const std::string base =
            std::string(VLG_BINARY_DIR) + "/render-pyte-" + std::to_string(getpid());
        std::ofstream(base + ".py") << PYTE_CHECK;
        std::ofstream(base + ".bin", std::ios::binary) << data;
        std::string command = "/usr/bin/python3 " + base + ".py " + base + ".bin 2>&1";
        bool ran = true;
        if (FILE* pipe = popen(command.c_str(), "r")) {
            char buffer[512];
            size_t n;
            while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) problems.append(buffer, n);
            int status = pclose(pipe);
            if (WIFEXITED(status) && WEXITSTATUS(status) == 77) {
                ran = false;
            } else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
                problems += "python3 failed";
            }
        } else {
            problems = "can't run python3";
        }
        std::remove((base + ".py").c_str());
        std::remove((base + ".bin").c_str());
        return ran;
    }
};

}  // namespace

// The list scrolls in many ways; after every frame a terminal emulator shows exactly the
// snapshot, a frame that moves rows costs fewer bytes than the plain changes (otherwise
// it is the plain changes), and rows are moved where that pays and not where it can't.
TEST(Render, ScrolledRowsOnATerminal) {
    enum Expect { SCROLLS, PLAIN, EITHER };
    struct Step {
        ListView view;
        Expect expect;
    };
    struct Case {
        const char* name;
        Layout layout;
        std::vector<Step> steps;  // after a first full frame of view {0}
        bool scrollRegion = true;
    };
    const Layout standard = viewerLayout(25, 80);
    const std::vector<Case> cases = {
        {"down on the last line",
         standard,
         {{{0, 20}, PLAIN}, {{1, 20}, SCROLLS}, {{2, 20}, SCROLLS}, {{3, 20}, SCROLLS}}},
        {"up on the first line",
         standard,
         {{{9, 0}, EITHER}, {{8, 0}, SCROLLS}, {{7, 0}, SCROLLS}, {{6, 0}, SCROLLS}}},
        {"several lines each way",
         standard,
         {{{3}, SCROLLS}, {{10}, SCROLLS}, {{4}, SCROLLS}, {{2}, SCROLLS}, {{12}, SCROLLS}}},
        // Nothing left to move: a page on is drawn plainly; back by two it scrolls again.
        {"a page and more", standard, {{{21}, PLAIN}, {{19}, SCROLLS}, {{40}, PLAIN}}},
        {"under a pop-up",
         standard,
         {{{0, -1, true}, PLAIN},
          {{1, -1, true}, SCROLLS},
          {{3, -1, true}, SCROLLS},
          {{4, -1, false}, SCROLLS},
          {{2, -1, true}, SCROLLS}}},
        {"a band inside the screen",
         {25, 80, 6, 13, 1, 78},
         {{{1}, SCROLLS}, {{3}, SCROLLS}, {{2}, SCROLLS}}},
        {"an inset list", {25, 80, 4, 20, 20, 50}, {{{1}, EITHER}, {{5}, EITHER}, {{4}, EITHER}}},
        // The band reaches the first and the last row of the screen.
        {"the whole screen",
         {25, 80, 0, 24, 0, 79, false},
         {{{1}, SCROLLS}, {{0}, SCROLLS}, {{6}, SCROLLS}, {{2}, SCROLLS}}},
        {"two-line band", {25, 80, 10, 11, 1, 78}, {{{1}, EITHER}, {{0}, EITHER}}},
        {"200 x 60",
         viewerLayout(60, 200),
         {{{1, 55}, SCROLLS},
          {{3, 55}, SCROLLS},
          {{2, 55}, SCROLLS},
          {{7, 55}, SCROLLS},
          {{30, 55}, EITHER}}},
        {"500 x 200",
         viewerLayout(200, 500),
         {{{1, 195}, SCROLLS}, {{5, 195}, SCROLLS}, {{60, 195}, EITHER}}},
        {"no scroll region", standard, {{{1, 20}, PLAIN}, {{0, 20}, PLAIN}}, false},
    };
    PyteRun pyte;
    for (const Case& c : cases) {
        RenderOptions opt;
        opt.truecolor = true;
        opt.scrollRegion = c.scrollRegion;
        RenderOptions plain = opt;
        plain.scrollRegion = false;
        RenderState st;
        std::vector<ScreenSnapshot> shots = {listScreen(c.layout, {0})};
        std::vector<std::string> frames = {render(shots[0], st, opt)};
        for (const Step& step : c.steps) {
            shots.push_back(listScreen(c.layout, step.view));
            RenderState without = st;
            const std::string plainFrame = render(shots.back(), without, plain);
            frames.push_back(render(shots.back(), st, opt));
            const std::string where =
                std::string(c.name) + ", first " + std::to_string(step.view.first);
            if (movesRows(frames.back())) {
                EXPECT_LT(frames.back().size(), plainFrame.size()) << where;
            } else {
                EXPECT_EQ(frames.back(), plainFrame) << where;
            }
            if (step.expect != EITHER) {
                EXPECT_EQ(movesRows(frames.back()), step.expect == SCROLLS) << where;
            }
        }
        pyte.addCase(c.name, shots, frames);
    }
    std::string problems;
    if (!pyte.check(problems)) GTEST_SKIP() << "python3-pyte is not installed";
    EXPECT_EQ(problems, "");
}

// The sequences themselves: a region in 1-based rows, the move to its top row, delete or
// insert line, the region reset, then the cells that still differ, from a cursor the
// region has moved. A band that ends on the last row needs no region.
TEST(Render, ScrollSequences) {
    struct Case {
        const char* name;
        std::vector<std::vector<std::string>> frames;  // the bytes of the last are checked
        std::string body;
    };
    const std::vector<std::string> lines = {"=title=", "alpha..", "bravo..", "charlie",
                                            "delta..", "echo...", "-keys--"};
    const std::vector<Case> cases = {
        {"up by one",
         {lines, {"=title=", "bravo..", "charlie", "delta..", "echo...", "foxtrot", "-keys--"}},
         "\x1b[2;6r\x1b[2H\x1b[M\x1b[r\x1b[6Hfoxtrot"},
        {"down by two",
         {lines, {"=title=", "yankee.", "zulu...", "alpha..", "bravo..", "charlie", "-keys--"}},
         "\x1b[2;6r\x1b[2H\x1b[2L\x1b[r\x1b[2Hyankee.\x1b[3Hzulu..."},
        {"up to the last row",
         {lines, {"=title=", "bravo..", "charlie", "delta..", "echo...", "-keys--", "golf..."}},
         "\x1b[2H\x1b[M\x1b[7Hgolf..."},
        // The frame before leaves the cursor on row 2 after the X; the Y further on that
        // row is reached by an absolute move all the same.
        {"cursor after the region",
         {lines,
          {"=title=", "alXha..", "bravo..", "charlie", "delta..", "echo...", "-keys--"},
          {"=title=", "alXhaY.", "zulu...", "bravo..", "charlie", "delta..", "-keys--"}},
         "\x1b[3;6r\x1b[3H\x1b[L\x1b[r\x1b[2;6HY\x1b[3Hzulu..."},
    };
    for (const Case& c : cases) {
        RenderState st;
        std::string last;
        for (const std::vector<std::string>& rows : c.frames) {
            ScreenSnapshot s = makeSnap(static_cast<int>(rows.size()), 7);
            for (size_t r = 0; r < rows.size(); ++r)
                text(s, static_cast<int>(r), 0, 0x07, rows[r], 6);
            last = render(s, st);
        }
        EXPECT_EQ(last, SYNC_ON + c.body + SYNC_OFF) << c.name;
    }
}

TEST(Cp866, UnicodeMapsBackToTheByte) {
    for (int b = 1; b < 256; ++b) {
        EXPECT_EQ(cp866FromUnicode(cp866Unicode(uint8_t(b))), b) << b;
    }
    EXPECT_EQ(cp866FromUnicode(0x20), 0x20);
    EXPECT_EQ(cp866FromUnicode(0x0A), -1);
    EXPECT_EQ(cp866FromUnicode(0x7F), -1);
    EXPECT_EQ(cp866FromUnicode(0x20AC), -1);  // no euro sign in code page 866
}
